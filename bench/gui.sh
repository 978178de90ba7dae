#!/usr/bin/env bash
# Benchmark of the desktop program: one page naming N materials (default
# 3000: images, style sheets with url() images, scripts) served on 127.0.0.1,
# saved once through the real main window (gui-bench, offscreen platform) and
# R times by quorvane-cli. Prints the UI thread's longest stall while the log
# fills and the time to the summary of both. Goal: no stall over 100 ms.
#   bench/gui.sh [N] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
materials=${1:-3000}
runs=${2:-3}
scripts/setup --bench >/dev/null
export QUORVANE_BUILD_DIR=${QUORVANE_BUILD_DIR:-build-bench}
QUORVANE_BUILD_TYPE=Release scripts/build >/dev/null
build_dir=$QUORVANE_BUILD_DIR

work=$(mktemp -d)
server_pid=
cleanup() { [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

site=$work/site
bench/make_site.sh "$site" "$materials"
sheets=$((materials / 10))

"$build_dir/examples/demo-server" "$site" > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do grep -q serving "$work/server.out" 2>/dev/null && break; sleep 0.05; done
address=$(sed -n 's/.* at //p' "$work/server.out")

mkdir -p "$work/gui/c" "$work/gui/d"
echo "materials named by the page: $materials (+$sheets named by style sheets)"
echo "quorvane (window, offscreen):"
QT_QPA_PLATFORM=offscreen QUORVANE_DRIVE_C="$work/gui/c" QUORVANE_DRIVE_D="$work/gui/d" \
  "$build_dir/bench/gui/gui-bench" "$address" | sed 's/^/  /'

times=()
for ((r = 0; r < runs; r++)); do
  out=$work/cli-$r; mkdir -p "$out/d"
  start=$(date +%s.%N)
  QUORVANE_DRIVE_C="$out" QUORVANE_DRIVE_D="$out/d" NO_COLOR=1 \
    "$build_dir/src/cli/quorvane-cli" "$address" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  times+=("$(echo "$end - $start" | bc -l)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
printf 'quorvane-cli: median %.3f s over %d runs (whole process)\n' "$median" "$runs"
