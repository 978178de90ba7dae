#!/usr/bin/env bash
# Benchmark of the fast mode: pages naming 300 and 3,000 materials (images,
# style sheets with url() images, scripts), served on 127.0.0.1 with 0 ms and
# with 20 ms of delay before every answer, saved side by side in one run:
#   over plain HTTP/1.1 (the demo server): quorvane-cli one at a time,
#     quorvane-cli --parallel N (for each N given), `wget -p`, `wget2 -p`;
#   over HTTPS with HTTP/2 (tests/support/https_server.mjs, its certificate
#     from a throw-away authority handed to each tool): quorvane-cli
#     --parallel N and `wget2 -p` (which speaks HTTP/2).
# The peers run with their default settings. Prints the median wall time and
# the peak memory (GNU time, maximum resident set) of each, the files each
# saved, the protocol the HTTPS server saw, and the ratios the fast mode aims
# at with its default setting (--parallel 8): at 20 ms and 300 materials at
# most 0.5 of wget2's time over HTTP/2 and 0.65 over HTTP/1.1; at 3,000
# materials a peak under 50 MB. Over HTTP/1.1 it also runs --complete and
# --complete --parallel N, counts the requests of every job (the demo server
# logs them), and prints the ratio complete capture aims at: at most 1.3 of
# --parallel N's time at 20 ms.
#   bench/fast_mode.sh ["N..."] [RUNS_300] [RUNS_3000] ["SIZES"]   (defaults "8 16" 3 1 "300 3000")
set -euo pipefail
cd "$(dirname "$0")/.."
transfer_counts=(${1:-8 16})
runs_small=${2:-3}
runs_large=${3:-1}
sizes=(${4:-300 3000})
default_transfers=8  # what the stored switch alone means
# shellcheck source=bench/site.sh
source bench/site.sh
prepare_bench
tests/support/make_test_ca.sh "$work/ca"
ca_file=$work/ca/ca.pem

# Serves folder $1 over HTTPS with HTTP/2, every answer delayed by $2 ms;
# sets `server_pid` and `address`, as start_server does.
start_https_server() {
  node tests/support/https_server.mjs --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
    --root "$1" --delay-ms "$2" > "$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do grep -q serving "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  address="$(sed -n 's/.* at //p' "$work/server.out")index.html"
}

# The protocols the HTTPS server saw since the last call, e.g. {"h2":300}.
protocols_seen() {
  curl -s --cacert "$ca_file" "${address%index.html}__stats?reset" | sed -n 's/.*"protocols":\({[^}]*}\).*/\1/p'
}

# The command line of tool $1 saving into folder $2, in the array `command`.
command_of() {
  local quorvane=(env QUORVANE_DRIVE_C="$2" QUORVANE_DRIVE_D="$2/d" QUORVANE_CA_FILE="$ca_file" NO_COLOR=1
                  "$cli" "$address" --save-root "$2")
  case $1 in
    quorvane_sequential) command=("${quorvane[@]}" --parallel 1) ;;
    quorvane_fast_*) command=("${quorvane[@]}" --parallel "${1#quorvane_fast_}") ;;
    quorvane_complete) command=("${quorvane[@]}" --complete --parallel 1) ;;
    quorvane_complete_fast_*) command=("${quorvane[@]}" --complete --parallel "${1#quorvane_complete_fast_}") ;;
    wget) command=(wget -p -q -e robots=off -P "$2" "$address") ;;
    wget2) command=(wget2 -p -q --no-robots --ca-certificate="$ca_file" -P "$2" "$address") ;;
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

printf '%-10s %-6s %-8s %-36s %10s %10s %8s %9s %s\n' materials delay protocol tool "wall (s)" "peak (MB)" files requests seen
declare -A wall peak_of reqs
for materials in "${sizes[@]}"; do
  site=$work/site-$materials
  make_site "$site" "$materials"
  count=$runs_small; [[ $materials -gt 300 ]] && count=$runs_large
  for protocol in http1 h2; do
    for delay in 0 20; do
      tools=()
      if [[ $protocol == http1 ]]; then
        start_server "$site" "$delay"
        tools=(quorvane_sequential)
      else
        start_https_server "$site" "$delay"
      fi
      for n in "${transfer_counts[@]}"; do tools+=("quorvane_fast_$n"); done
      if [[ $protocol == http1 ]]; then
        tools+=(quorvane_complete)
        for n in "${transfer_counts[@]}"; do tools+=("quorvane_complete_fast_$n"); done
        tools+=(wget)
      fi
      tools+=(wget2)
      [[ $protocol == h2 ]] && protocols_seen > /dev/null
      for tool in "${tools[@]}"; do
        measure "$tool" "$count"
        key=$materials-$delay-$protocol-$tool
        wall[$key]=$median; peak_of[$key]=$peak; reqs[$key]=$requests
        case $tool in
          quorvane_sequential) label="quorvane" ;;
          quorvane_fast_*) label="quorvane --parallel ${tool#quorvane_fast_}" ;;
          quorvane_complete) label="quorvane --complete" ;;
          quorvane_complete_fast_*) label="quorvane --complete --parallel ${tool#quorvane_complete_fast_}" ;;
          *) label=$tool ;;
        esac
        seen=; [[ $protocol == h2 ]] && seen=$(protocols_seen)
        printf '%-10s %-6s %-8s %-36s %10.3f %10.1f %8d %9d %s\n' "$materials" "${delay}ms" "$protocol" "$label" \
          "$median" "$(echo "$peak / 1024" | bc -l)" "$files" "$requests" "$seen"
      done
      stop_server
    done
  done
done

# ratio KEY_A KEY_B: wall time of A over B.
ratio() { echo "${wall[$1]} / ${wall[$2]}" | bc -l; }
echo
fast=quorvane_fast_$default_transfers
if [[ -n ${wall[300-20-h2-$fast]:-} ]]; then
  printf 'default setting (--parallel %s), 300 materials, 20 ms: / wget2 over HTTP/2 = %.2f (goal <= 0.5), / wget2 over HTTP/1.1 = %.2f (goal <= 0.65)\n' \
    "$default_transfers" "$(ratio "300-20-h2-$fast" 300-20-h2-wget2)" "$(ratio "300-20-http1-$fast" 300-20-http1-wget2)"
fi
if [[ -n ${peak_of[3000-20-h2-$fast]:-} ]]; then
  printf 'default setting, 3,000 materials: peak %.1f MB over HTTP/1.1, %.1f MB over HTTP/2 (goal < 50 MB)\n' \
    "$(echo "${peak_of[3000-20-http1-$fast]} / 1024" | bc -l)" "$(echo "${peak_of[3000-20-h2-$fast]} / 1024" | bc -l)"
fi
for materials in "${sizes[@]}"; do
  for n in "${transfer_counts[@]}"; do
    printf '%s materials, --parallel %s, 20 ms: / wget2 = %.2f over HTTP/2, %.2f over HTTP/1.1; 0 ms: / wget = %.2f over HTTP/1.1\n' \
      "$materials" "$n" "$(ratio "$materials-20-h2-quorvane_fast_$n" "$materials-20-h2-wget2")" \
      "$(ratio "$materials-20-http1-quorvane_fast_$n" "$materials-20-http1-wget2")" \
      "$(ratio "$materials-0-http1-quorvane_fast_$n" "$materials-0-http1-wget")"
    for delay in 0 20; do
      printf '%s materials, %s ms: --complete --parallel %s / --parallel %s = %.2f%s, requests %d against %d with --complete alone\n' \
        "$materials" "$delay" "$n" "$n" \
        "$(ratio "$materials-$delay-http1-quorvane_complete_fast_$n" "$materials-$delay-http1-quorvane_fast_$n")" \
        "$([[ $delay == 20 ]] && echo ' (goal <= 1.3)')" \
        "${reqs[$materials-$delay-http1-quorvane_complete_fast_$n]}" "${reqs[$materials-$delay-http1-quorvane_complete]}"
    done
  done
done
