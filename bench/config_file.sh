#!/usr/bin/env bash
# Benchmark: `quorvane-cli settings` (every setting read from the
# configuration file, one read per key) with a configuration file of SIZE
# megabytes (default 10: blank lines and other sections before the
# program's own, the costliest shape per byte) against the same with a
# one-line file, in the same run. Prints the median wall time of each over
# RUNS runs and their ratio.
#   bench/config_file.sh [SIZE_MB] [RUNS]
# QUORVANE_BENCH_CLI=path measures that program instead of a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-10}
runs=${2:-5}
cli=${QUORVANE_BENCH_CLI:-}
if [[ -z $cli ]]; then
  export QUORVANE_BUILD_DIR=${QUORVANE_BUILD_DIR:-build-bench}
  QUORVANE_BUILD_TYPE=Release scripts/build >/dev/null
  cli=$QUORVANE_BUILD_DIR/src/cli/quorvane-cli
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for shape in small large; do
  mkdir -p "$work/$shape/c" "$work/$shape/d/Brelloc"
done
printf '[Quorvane]\r\n' >"$work/small/d/Brelloc/Brellocsoft.p"
python3 - "$work/large/d/Brelloc/Brellocsoft.p" "$size_mb" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2]) << 20
with open(path, "wb") as out:
    chunk = b"\r\n" * 4096 + b"[Other]\r\nkey=value\r\n"
    written = 0
    while written < size:
        out.write(chunk)
        written += len(chunk)
    out.write(b"[Quorvane]\r\n")
PY

median_seconds() {
  local shape=$1 times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    QUORVANE_DRIVE_C=$work/$shape/c QUORVANE_DRIVE_D=$work/$shape/d "$cli" settings >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk "BEGIN { print $end - $start }")")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

small=$(median_seconds small)
large=$(median_seconds large)
printf 'settings, one-line file:    %.3f s\n' "$small"
printf 'settings, %d MB file:       %.3f s\n' "$size_mb" "$large"
printf 'ratio:                      %.1f\n' "$(awk "BEGIN { print $large / $small }")"
