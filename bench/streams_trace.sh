#!/usr/bin/env bash
# The answers under way over time, as the HTTPS server (HTTP/2) saw them,
# for one job of `quorvane-cli --parallel N` and one of `wget2 -p` on the
# same generated site: the mean number under way in each slice of BUCKET ms
# after the job's first request, side by side, then each job's span (first
# request to last answer) and its mean under way over that span. One warm-up
# job of each runs first, untraced.
#   bench/streams_trace.sh [MATERIALS] [DELAY_MS] [N] [BUCKET_MS]   (defaults 3000 0 8 50)
set -euo pipefail
cd "$(dirname "$0")/.."
materials=${1:-3000}
delay=${2:-0}
transfers=${3:-8}
bucket=${4:-50}
# shellcheck source=bench/site.sh
source bench/site.sh
prepare_bench -DQUORVANE_GUI=OFF
make_https_authority
make_site "$work/site" "$materials"
start_https_server "$work/site" "$delay"
run_tool() {
  local out=$work/out-$1
  rm -rf "$out"; mkdir -p "$out"
  command_of "$1" "$out"
  "${command[@]}" > /dev/null 2>&1 || true
}

tools=("quorvane_fast_$transfers" wget2)
for tool in "${tools[@]}"; do run_tool "$tool"; done  # warm-up
for tool in "${tools[@]}"; do
  https_stats reset > /dev/null
  run_tool "$tool"
  https_stats 'trace&reset' > "$work/trace-$tool.json"
done

python3 - "$bucket" "$work/trace-quorvane_fast_$transfers.json" "$work/trace-wget2.json" <<'EOF'
import json, sys

bucket = float(sys.argv[1])
names = ["quorvane --parallel", "wget2"]
traces = [json.load(open(path)) for path in sys.argv[2:]]

def slices(trace):
    """Time-weighted mean under way per bucket, and the span and its mean."""
    if not trace:
        return [], 0.0, 0.0
    end = trace[-1][0]
    count = int(end // bucket) + 1
    area = [0.0] * count
    for (t0, n), (t1, _) in zip(trace, trace[1:]):
        while t0 < t1:
            b = int(t0 // bucket)
            edge = min(t1, (b + 1) * bucket)
            area[b] += n * (edge - t0)
            t0 = edge
    total = sum(area)
    return [a / bucket for a in area], end, (total / end if end else 0.0)

results = [slices(trace) for trace in traces]
print(f"answers under way (mean per {bucket:g} ms after the first request)")
print(f"{'ms':>8} {names[0]:>22} {names[1]:>10}")
for i in range(max(len(r[0]) for r in results)):
    cells = [f"{r[0][i]:.1f}" if i < len(r[0]) else "" for r in results]
    print(f"{i * bucket:>8g} {cells[0]:>22} {cells[1]:>10}")
for name, (_, span, mean) in zip(names, results):
    print(f"{name}: span {span:.0f} ms, mean under way {mean:.1f}")
EOF
