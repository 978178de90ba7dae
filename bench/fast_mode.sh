#!/usr/bin/env bash
# Benchmark of the fast mode: pages naming 300 and 3,000 materials (images,
# style sheets with url() images, scripts), served on 127.0.0.1 with 0 ms and
# with 20 ms of delay before every answer, saved side by side in one run:
#   over plain HTTP/1.1 (the demo server): quorvane-cli one at a time,
#     quorvane-cli --parallel N (for each N given), `wget -p`, `wget2 -p`;
#   over HTTPS with HTTP/2 (tests/support/https_server.mjs, its certificate
#     from a throw-away authority handed to each tool): quorvane-cli
#     --parallel N and `wget2 -p` (which speaks HTTP/2).
# The peers run with their default settings. The tools take turns (one run
# of each, then the next round), so a change in the machine's load falls on
# all of them. Prints the median wall time, the median processor time per
# material (user + system, GNU time) and the peak memory (maximum resident
# set) of each, the files each saved, the protocol the HTTPS server saw, the
# machine's load average, and the ratios the fast mode aims at with its
# default setting (--parallel 8): over HTTP/2 at most wget2's wall time at
# 300 materials / 20 ms and at 3,000 / 0 ms, and at most its processor time
# per material; over HTTP/1.1 at most 0.65 of wget2's time at 300 / 20 ms; at
# 3,000 materials a peak under 50 MB. Over HTTP/1.1 it also runs --complete
# and --complete --parallel N, counts the requests of every job (the demo
# server logs them), and prints the ratio complete capture aims at: at most
# 1.3 of --parallel N's time at 20 ms.
#   bench/fast_mode.sh ["N..."] [RUNS_300] [RUNS_3000] ["SIZES"] ["PROTOCOLS"] ["DELAYS"]
#     (defaults "8 16" 3 3 "300 3000" "http1 h2" "0 20"); the HTTP/2 goals
#     alone: bench/fast_mode.sh 8 3 3 "300 3000" h2
set -euo pipefail
cd "$(dirname "$0")/.."
transfer_counts=(${1:-8 16})
runs_small=${2:-3}
runs_large=${3:-3}
sizes=(${4:-300 3000})
protocols=(${5:-http1 h2})
delays=(${6:-0 20})
default_transfers=8  # what the stored switch alone means
# shellcheck source=bench/site.sh
source bench/site.sh
prepare_bench -DQUORVANE_GUI=OFF
make_https_authority

# The protocols the HTTPS server saw since the last call, e.g. {"h2":300}.
protocols_seen() {
  https_stats reset | sed -n 's/.*"protocols":\({[^}]*}\).*/\1/p'
}

# Runs the tools named in `tools` $1 times each, in turn, on the site of $2
# materials; sets, by tool, `median` (seconds), `cpu` (median user + system
# seconds), `peak` (KB, the largest over the runs), `files` (saved by the
# first run, job files left out) and `requests` (answered by the demo server
# per run, on average).
declare -A median cpu peak files requests
measure_in_turn() {
  local count=$1 r tool out start end before
  declare -A times cpus served
  for tool in "${tools[@]}"; do times[$tool]=; cpus[$tool]=; served[$tool]=0; peak[$tool]=0; done
  for ((r = 0; r < count; r++)); do
    for tool in "${tools[@]}"; do
      out=$work/out-$tool-$r; mkdir -p "$out"
      command_of "$tool" "$out"
      before=$(requests_served)
      start=$(date +%s.%N)
      /usr/bin/time -f '%M %U %S' -o "$work/time" "${command[@]}" > /dev/null 2>&1 || true
      end=$(date +%s.%N)
      served[$tool]=$((served[$tool] + $(requests_served) - before))
      times[$tool]+="$(echo "$end - $start" | bc -l) "
      local kb user sys; read -r kb user sys < <(tail -1 "$work/time")
      cpus[$tool]+="$(echo "$user + $sys" | bc -l) "
      (( kb > peak[$tool] )) && peak[$tool]=$kb
      [[ $r == 0 ]] && files[$tool]=$(find "$out" -type f ! -name '*.txt' | wc -l)
      rm -rf "$out"
    done
  done
  for tool in "${tools[@]}"; do
    median[$tool]=$(printf '%s\n' ${times[$tool]} | sort -n | sed -n "$(((count + 1) / 2))p")
    cpu[$tool]=$(printf '%s\n' ${cpus[$tool]} | sort -n | sed -n "$(((count + 1) / 2))p")
    requests[$tool]=$((served[$tool] / count))
  done
}

label_of() {
  case $1 in
    quorvane_sequential) echo "quorvane" ;;
    quorvane_fast_*) echo "quorvane --parallel ${1#quorvane_fast_}" ;;
    quorvane_complete) echo "quorvane --complete" ;;
    quorvane_complete_fast_*) echo "quorvane --complete --parallel ${1#quorvane_complete_fast_}" ;;
    *) echo "$1" ;;
  esac
}

printf '%-10s %-6s %-8s %-36s %10s %12s %10s %8s %9s %s\n' materials delay protocol tool "wall (s)" \
  "cpu/mat (ms)" "peak (MB)" files requests "seen, load"
declare -A wall cpu_of peak_of reqs
for materials in "${sizes[@]}"; do
  site=$work/site-$materials
  make_site "$site" "$materials"
  count=$runs_small; [[ $materials -gt 300 ]] && count=$runs_large
  for protocol in "${protocols[@]}"; do
    for delay in "${delays[@]}"; do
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
      measure_in_turn "$count"
      seen="load $(cut -d' ' -f1 /proc/loadavg)"
      [[ $protocol == h2 ]] && seen="$(protocols_seen), $seen"
      for tool in "${tools[@]}"; do
        key=$materials-$delay-$protocol-$tool
        wall[$key]=${median[$tool]}; cpu_of[$key]=${cpu[$tool]}; peak_of[$key]=${peak[$tool]}
        reqs[$key]=${requests[$tool]}
        printf '%-10s %-6s %-8s %-36s %10.3f %12.3f %10.1f %8d %9d %s\n' "$materials" "${delay}ms" "$protocol" \
          "$(label_of "$tool")" "${median[$tool]}" "$(echo "${cpu[$tool]} * 1000 / $materials" | bc -l)" \
          "$(echo "${peak[$tool]} / 1024" | bc -l)" "${files[$tool]}" "${requests[$tool]}" "$seen"
      done
      stop_server
    done
  done
done

# ratio KEY_A KEY_B: wall time of A over B; cpu_ratio the same for processor time.
ratio() { echo "${wall[$1]} / ${wall[$2]}" | bc -l; }
cpu_ratio() { echo "${cpu_of[$1]} / ${cpu_of[$2]}" | bc -l; }
have() { [[ -n ${wall[$1]:-} && -n ${wall[$2]:-} ]]; }
echo
fast=quorvane_fast_$default_transfers
for point in 300-20 3000-0; do
  if have "$point-h2-$fast" "$point-h2-wget2"; then
    printf 'HTTP/2, %s materials, %s ms, --parallel %s / wget2: wall %.2f (goal <= 1.0), processor time per material %.2f (goal <= 1.0)\n' \
      "${point%-*}" "${point#*-}" "$default_transfers" "$(ratio "$point-h2-$fast" "$point-h2-wget2")" \
      "$(cpu_ratio "$point-h2-$fast" "$point-h2-wget2")"
  fi
done
if have "300-20-http1-$fast" 300-20-http1-wget2; then
  printf 'HTTP/1.1, 300 materials, 20 ms, --parallel %s / wget2: wall %.2f (goal <= 0.65)\n' \
    "$default_transfers" "$(ratio "300-20-http1-$fast" 300-20-http1-wget2)"
fi
for protocol in "${protocols[@]}"; do
  for delay in "${delays[@]}"; do
    key=3000-$delay-$protocol-$fast
    [[ -n ${peak_of[$key]:-} ]] &&
      printf 'default setting, 3,000 materials, %s ms, %s: peak %.1f MB (goal < 50 MB)\n' "$delay" "$protocol" \
        "$(echo "${peak_of[$key]} / 1024" | bc -l)"
  done
done
for materials in "${sizes[@]}"; do
  for n in "${transfer_counts[@]}"; do
    for delay in "${delays[@]}"; do
      for protocol in "${protocols[@]}"; do
        have "$materials-$delay-$protocol-quorvane_fast_$n" "$materials-$delay-$protocol-wget2" &&
          printf '%s materials, %s ms, %s, --parallel %s / wget2 = %.2f\n' "$materials" "$delay" "$protocol" "$n" \
            "$(ratio "$materials-$delay-$protocol-quorvane_fast_$n" "$materials-$delay-$protocol-wget2")"
      done
      if have "$materials-$delay-http1-quorvane_complete_fast_$n" "$materials-$delay-http1-quorvane_fast_$n"; then
        printf '%s materials, %s ms: --complete --parallel %s / --parallel %s = %.2f%s, requests %d against %d with --complete alone\n' \
          "$materials" "$delay" "$n" "$n" \
          "$(ratio "$materials-$delay-http1-quorvane_complete_fast_$n" "$materials-$delay-http1-quorvane_fast_$n")" \
          "$([[ $delay == 20 ]] && echo ' (goal <= 1.3)')" \
          "${reqs[$materials-$delay-http1-quorvane_complete_fast_$n]}" "${reqs[$materials-$delay-http1-quorvane_complete]}"
      fi
    done
  done
done
