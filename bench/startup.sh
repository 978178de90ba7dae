#!/usr/bin/env bash
# Benchmark of the start-up: `quorvane-cli --version` against `wget
# --version`, and a whole job on a page naming 30 materials (demo server on
# 127.0.0.1, no delay) against `wget -p`, side by side in one run. Each
# figure is the median over BLOCKS blocks of the mean time of RUNS runs in a
# row, the two tools' blocks taken in turn. Also prints the shared libraries
# `--version` maps (LD_DEBUG=files).
#   bench/startup.sh [RUNS] [BLOCKS]     (defaults 40 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-40}
blocks=${2:-5}
# shellcheck source=bench/site.sh
source bench/site.sh
prepare_bench

# One run of case $1 by tool $2 into folder $3.
run_once() {
  case $1-$2 in
    version-quorvane) "$cli" --version ;;
    version-wget) wget --version ;;
    job-quorvane) QUORVANE_DRIVE_C="$3" QUORVANE_DRIVE_D="$3/d" NO_COLOR=1 "$cli" "$address" --save-root "$3" ;;
    job-wget) wget -p -q -e robots=off -P "$3" "$address" ;;
  esac > /dev/null
}

# Milliseconds per run of case $1 by tool $2 over one block (folders made first).
block_ms() {
  local r start end
  rm -rf "$work/out"; for ((r = 0; r < runs; r++)); do mkdir -p "$work/out/$r"; done
  start=$(date +%s%N)
  for ((r = 0; r < runs; r++)); do run_once "$1" "$2" "$work/out/$r"; done
  end=$(date +%s%N)
  echo "($end - $start) / 1000000 / $runs" | bc -l
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

make_site "$work/site" 30
start_server "$work/site" 0
echo "libraries mapped by quorvane-cli --version:"
LD_DEBUG=files "$cli" --version 2>&1 >/dev/null |
  sed -n 's/.*file=\([^ ]*\) \[0\];  \(needed by\|dynamically loaded by\).*/  \1/p' | sort -u
echo
printf '%-10s %14s %14s %8s\n' case "quorvane (ms)" "wget (ms)" ratio
for case in version job; do
  ours=() theirs=()
  for ((b = 0; b < blocks; b++)); do
    ours+=("$(block_ms "$case" quorvane)")
    theirs+=("$(block_ms "$case" wget)")
  done
  a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
  printf '%-10s %14.2f %14.2f %8.2f\n' "$case" "$a" "$b" "$(echo "$a / $b" | bc -l)"
done
echo "(goal for version: ratio at most 1.5)"
