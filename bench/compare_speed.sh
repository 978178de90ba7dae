#!/usr/bin/env bash
# Speed of two builds of quorvane-cli side by side, on the fast-mode
# benchmark's site (bench/make_site.sh, N materials) served by the demo
# server on 127.0.0.1 with D ms of delay before every answer. The builds'
# runs alternate (A, B, A, B, ...), so a machine whose load changes meanwhile
# weighs on both alike. Prints each mode's median wall time for A and B and
# the ratio B / A.
#   bench/compare_speed.sh BUILD_A BUILD_B [RUNS] [N] ["DELAYS"] ["MODE;MODE"]
# (defaults 5 runs, 300 materials, delays "0 20", modes "--parallel 1;
# --parallel 8;--complete --parallel 8"). A build folder holds
# src/cli/quorvane-cli; the demo server comes from BUILD_B.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -ge 2 ]] || { sed -n '2,12p' "$0"; exit 2; }
build_a=$(realpath "$1")
build_b=$(realpath "$2")
runs=${3:-5}
materials=${4:-300}
read -r -a delays <<< "${5:-0 20}"
IFS=';' read -r -a modes <<< "${6:---parallel 1;--parallel 8;--complete --parallel 8}"

work=$(mktemp -d)
server_pid=
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
bench/make_site.sh "$work/site" "$materials"

# One run of build $1 with options $2; prints its wall time in seconds.
timed_run() {
  local run=$work/run start end
  rm -rf "$run" && mkdir -p "$run/c" "$run/d"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  env QUORVANE_DRIVE_C="$run/c" QUORVANE_DRIVE_D="$run/d" NO_COLOR=1 \
    "$1/src/cli/quorvane-cli" "$address" --save-root 'c:\' $2 > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

for delay in "${delays[@]}"; do
  "$build_b/examples/demo-server" --delay-ms "$delay" "$work/site" > "$work/server.out" &
  server_pid=$!
  for _ in $(seq 200); do grep -q serving "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  address=$(sed -n 's/^demo-server: serving .* at //p' "$work/server.out")
  for mode in "${modes[@]}"; do
    times_a=() times_b=()
    for ((i = 0; i < runs; i++)); do
      times_a+=("$(timed_run "$build_a" "$mode")")
      times_b+=("$(timed_run "$build_b" "$mode")")
    done
    a=$(median "${times_a[@]}")
    b=$(median "${times_b[@]}")
    printf '%3s ms  %-28s A %7.3f s   B %7.3f s   B/A %5.3f\n' "$delay" "[$mode]" "$a" "$b" \
      "$(echo "$b / $a" | bc -l)"
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done
