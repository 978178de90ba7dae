#!/usr/bin/env bash
# Benchmark of the fast mode: pages naming 300 and 3,000 materials (images,
# style sheets with url() images, scripts), served on 127.0.0.1 by the demo
# server with 0 ms and with 20 ms of delay before every answer, saved side
# by side in one run by quorvane-cli one at a time, quorvane-cli --parallel
# N (for each N given), the same two with --complete, `wget -p` and `wget2 -p`
# (their default settings). Prints the median wall time, the peak memory
# (GNU time, maximum resident set) and the requests per job of each, the
# files each saved, and the ratios the fast mode aims at: at most 0.5 of
# wget2's time with the 20 ms delay, at most 1.0 of wget's with none, and
# with complete capture at most 1.3 of --parallel N's time at 20 ms.
#   bench/fast_mode.sh ["N..."] [RUNS_300] [RUNS_3000] ["SIZES"]   (defaults "8 16" 3 1 "300 3000")
set -euo pipefail
cd "$(dirname "$0")/.."
transfer_counts=(${1:-8 16})
runs_small=${2:-3}
runs_large=${3:-1}
sizes=(${4:-300 3000})
scripts/setup --bench >/dev/null
export QUORVANE_BUILD_DIR=${QUORVANE_BUILD_DIR:-build-bench}
QUORVANE_BUILD_TYPE=Release scripts/build -DQUORVANE_TESTS=OFF >/dev/null
build_dir=$QUORVANE_BUILD_DIR
cli=$build_dir/src/cli/quorvane-cli

work=$(mktemp -d)
server_pid=
stop_server() { if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; server_pid=; fi; }
cleanup() { stop_server; rm -rf "$work"; }
trap cleanup EXIT

# shellcheck source=bench/site.sh
source bench/site.sh

# The command line of tool $1 saving into folder $2, in the array `command`.
command_of() {
  local quorvane=(env QUORVANE_DRIVE_C="$2" QUORVANE_DRIVE_D="$2/d" NO_COLOR=1 "$cli" "$address" --save-root "$2")
  case $1 in
    quorvane_sequential) command=("${quorvane[@]}" --parallel 1) ;;
    quorvane_fast_*) command=("${quorvane[@]}" --parallel "${1#quorvane_fast_}") ;;
    quorvane_complete) command=("${quorvane[@]}" --complete --parallel 1) ;;
    quorvane_complete_fast_*) command=("${quorvane[@]}" --complete --parallel "${1#quorvane_complete_fast_}") ;;
    wget) command=(wget -p -q -e robots=off -P "$2" "$address") ;;
    wget2) command=(wget2 -p -q --no-robots -P "$2" "$address") ;;
  esac
}

# Runs tool $1 $2 times; sets `median` (seconds), `peak` (KB, the largest
# over the runs), `files` (saved by the first run, job files left out) and
# `requests` (answered by the server per run, on average).
measure() {
  local tool=$1 count=$2 times=() r out start end served_before
  peak=0
  served_before=$(requests_served)
  for ((r = 0; r < count; r++)); do
    out=$work/out-$tool-$r; mkdir -p "$out"
    start=$(date +%s.%N)
    command_of "$tool" "$out"
    /usr/bin/time -f %M -o "$work/mem" "${command[@]}" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
    local kb; kb=$(tail -1 "$work/mem"); (( kb > peak )) && peak=$kb
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((count + 1) / 2))p")
  files=$(find "$work/out-$tool-0" -type f ! -name '*.txt' | wc -l)
  requests=$(( ($(requests_served) - served_before) / count ))
  rm -rf "$work"/out-"$tool"-*
}

printf '%-10s %-6s %-36s %10s %10s %8s %9s\n' materials delay tool "wall (s)" "peak (MB)" files requests
declare -A wall reqs
for materials in "${sizes[@]}"; do
  site=$work/site-$materials
  make_site "$site" "$materials"
  count=$runs_small; [[ $materials -gt 300 ]] && count=$runs_large
  for delay in 0 20; do
    start_server "$site" "$delay"
    tools=(quorvane_sequential)
    for n in "${transfer_counts[@]}"; do tools+=("quorvane_fast_$n"); done
    tools+=(quorvane_complete)
    for n in "${transfer_counts[@]}"; do tools+=("quorvane_complete_fast_$n"); done
    for tool in "${tools[@]}" wget wget2; do
      measure "$tool" "$count"
      wall[$materials-$delay-$tool]=$median
      reqs[$materials-$delay-$tool]=$requests
      case $tool in
        quorvane_sequential) label="quorvane" ;;
        quorvane_fast_*) label="quorvane --parallel ${tool#quorvane_fast_}" ;;
        quorvane_complete) label="quorvane --complete" ;;
        quorvane_complete_fast_*) label="quorvane --complete --parallel ${tool#quorvane_complete_fast_}" ;;
        *) label=$tool ;;
      esac
      printf '%-10s %-6s %-36s %10.3f %10.1f %8d %9d\n' "$materials" "${delay}ms" "$label" "$median" \
        "$(echo "$peak / 1024" | bc -l)" "$files" "$requests"
    done
    stop_server
  done
done

echo
for materials in "${sizes[@]}"; do
  for n in "${transfer_counts[@]}"; do
    printf '%s materials, --parallel %s: / wget2 at 20 ms = %.2f (goal <= 0.5), / wget at 0 ms = %.2f (goal <= 1.0)\n' \
      "$materials" "$n" \
      "$(echo "${wall[$materials-20-quorvane_fast_$n]} / ${wall[$materials-20-wget2]}" | bc -l)" \
      "$(echo "${wall[$materials-0-quorvane_fast_$n]} / ${wall[$materials-0-wget]}" | bc -l)"
    for delay in 0 20; do
      printf '%s materials, %s ms: --complete --parallel %s / --parallel %s = %.2f%s, requests %d against %d with --complete alone\n' \
        "$materials" "$delay" "$n" "$n" \
        "$(echo "${wall[$materials-$delay-quorvane_complete_fast_$n]} / ${wall[$materials-$delay-quorvane_fast_$n]}" | bc -l)" \
        "$([[ $delay == 20 ]] && echo ' (goal <= 1.3)')" \
        "${reqs[$materials-$delay-quorvane_complete_fast_$n]}" "${reqs[$materials-$delay-quorvane_complete]}"
    done
  done
done
