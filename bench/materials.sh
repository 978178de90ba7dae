#!/usr/bin/env bash
# Benchmark: one page naming N materials (default 300: images, style sheets
# with url() images, scripts), served on 127.0.0.1 by the project's loopback
# server, saved by quorvane-cli and by `wget -p` in the same run. Prints the
# median wall time of each over R runs, their ratio and the files each saved.
#   bench/materials.sh [N] [RUNS] [preprocess]
# With "preprocess" the page also builds some image addresses by script
# (5% of N, added after the load), quorvane-cli runs with --preprocess too
# (the page loaded in the headless browser first), and each tool's coverage
# is printed: how many of the site's files it saved byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
materials=${1:-300}
runs=${2:-5}
mode=${3:-plain}
scripts/setup --bench >/dev/null
export QUORVANE_BUILD_DIR=${QUORVANE_BUILD_DIR:-build-bench}
QUORVANE_BUILD_TYPE=Release scripts/build >/dev/null
build_dir=$QUORVANE_BUILD_DIR

work=$(mktemp -d)
server_pid=
cleanup() { [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# shellcheck source=bench/site.sh
source bench/site.sh
site=$work/site
make_site "$site" "$materials"
if [[ $mode == preprocess ]]; then
  late=$((materials / 20))
  builder="<script>window.addEventListener('load', function () { for (var i = 0; i < $late; i++) {"
  builder+=" var p = document.createElement('img'); p.src = 'img/' + 'late' + i + '.gif';"
  builder+=" document.body.appendChild(p); } });</script>"
  sed -i "s|</body>|$builder</body>|" "$site/index.html"
  for ((i = 0; i < late; i++)); do head -c 1500 /dev/urandom > "$site/img/late$i.gif"; done
fi
sheets=$((materials / 10))
start_server "$site"

# Median wall time in seconds of a command run $runs times, each in a fresh folder.
median_time() {
  local times=() out
  for ((r = 0; r < runs; r++)); do
    out=$work/out-$1-$r; mkdir -p "$out"
    local start end
    start=$(date +%s.%N)
    "${@:2}" "$out" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
quorvane() { QUORVANE_DRIVE_C="$1" QUORVANE_DRIVE_D="$1/d" NO_COLOR=1 "$build_dir/src/cli/quorvane-cli" "$address" --save-root "$1" "${@:2}"; }
run_quorvane() { quorvane "$1"; }
run_quorvane_pre() { quorvane "$1" --preprocess; }
# Files of the site that a tool saved byte for byte, below its host folder.
coverage() {
  local root=$1 found=0 total=0 file copy
  while IFS= read -r file; do
    total=$((total + 1))
    copy=$(find "$root" -path "*/${file#./}" -type f | head -1)
    [[ -n $copy ]] && cmp -s "$site/$file" "$copy" && found=$((found + 1))
  done < <(cd "$site" && find . -type f)
  echo "$found of $total"
}
run_wget() { wget -p -q -e robots=off -P "$1" "$address"; }

q=$(median_time quorvane run_quorvane)
w=$(median_time wget run_wget)
q_files=$(find "$work/out-quorvane-0" -type f ! -name '*.txt' | wc -l)
w_files=$(find "$work/out-wget-0" -type f | wc -l)
printf 'materials named by the page: %d (+%d named by style sheets)\n' "$materials" "$sheets"
printf 'quorvane-cli: median %.3f s over %d runs, %d files saved\n' "$q" "$runs" "$q_files"
printf 'wget -p:      median %.3f s over %d runs, %d files saved\n' "$w" "$runs" "$w_files"
printf 'wall-time ratio quorvane-cli / wget -p: %.2f\n' "$(echo "$q / $w" | bc -l)"
if [[ $mode == preprocess ]]; then
  p=$(median_time quorvane-pre run_quorvane_pre)
  p_files=$(find "$work/out-quorvane-pre-0" -type f ! -name '*.txt' | wc -l)
  printf 'quorvane-cli --preprocess: median %.3f s over %d runs, %d files saved\n' "$p" "$runs" "$p_files"
  printf 'wall-time ratio quorvane-cli --preprocess / wget -p: %.2f\n' "$(echo "$p / $w" | bc -l)"
  printf 'coverage (site files saved byte for byte): quorvane-cli %s, --preprocess %s, wget -p %s\n' \
    "$(coverage "$work/out-quorvane-0")" "$(coverage "$work/out-quorvane-pre-0")" "$(coverage "$work/out-wget-0")"
fi
