#!/usr/bin/env bash
# Benchmark: how faithful a saved copy is. A generated designer page (style
# sheets importing style sheets, site-absolute url() in them, a web font,
# srcset and <picture>, inline style and <style> backgrounds, image-set(), a
# lazy picture, a video poster, an SVG sprite, a script in a folder whose
# name holds a dot, a module graph of three levels) is served on 127.0.0.1
# and opened in headless Chromium, which records what a browser loads and a
# screenshot of the original. Then it is saved by quorvane-cli (plain,
# --complete, and with --preprocess when the program has it) and by
# `wget -p -k`; the server is stopped, and each saved copy
# is opened from disk and shot again. Printed per tool: the share of what the
# browser loaded that the copy holds (by file name), and the share of
# pixels that differ from the original's screenshot.
#   bench/fidelity.sh [WIDTHxHEIGHT]
# QUORVANE_CLI=path uses that program instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1200x1800}
scripts/setup --bench >/dev/null
if [[ -z ${QUORVANE_CLI:-} ]]; then
  export QUORVANE_BUILD_DIR=${QUORVANE_BUILD_DIR:-build-bench}
  QUORVANE_BUILD_TYPE=Release scripts/build >/dev/null
  QUORVANE_CLI=$QUORVANE_BUILD_DIR/src/cli/quorvane-cli
fi
chromium=/usr/lib/chromium/chromium
helper=bench/fidelity.py

work=$(mktemp -d)
server_pid=
# KEEP=1 keeps the site, the copies and the screenshots, and says where.
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  if [[ -n ${KEEP:-} ]]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

python3 "$helper" site "$work/site"
python3 "$helper" serve "$work/site" "$work/requests.log" > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do grep -q serving "$work/server.out" 2>/dev/null && break; sleep 0.05; done
address=$(sed -n 's/.* at //p' "$work/server.out")

# A screenshot of ADDRESS into FILE, in a fresh profile; scripts get 3 s.
shoot() {
  local profile
  profile=$(mktemp -d)
  "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --hide-scrollbars --user-data-dir="$profile" --virtual-time-budget=3000 \
    --window-size="${size/x/,}" --screenshot="$2" "$1" >/dev/null 2>&1 || true
  rm -rf "$profile"
}

shoot "$address" "$work/original.png"
cp "$work/requests.log" "$work/browser.log"

save_quorvane() {  # folder, extra options
  mkdir -p "$1"
  QUORVANE_DRIVE_C="$1" QUORVANE_DRIVE_D="$1/d" NO_COLOR=1 \
    "$QUORVANE_CLI" "$address" --save-root "$1" "${@:2}" >/dev/null 2>&1 || true
}
save_quorvane "$work/plain"
save_quorvane "$work/complete" --complete
# Pre-processing rows when the program offers it.
preprocessing=
if "$QUORVANE_CLI" --help | grep -q -- --preprocess; then
  preprocessing=1
  save_quorvane "$work/pre" --preprocess
  save_quorvane "$work/pre-complete" --preprocess --complete
fi
mkdir -p "$work/wget"
wget -p -k -q -e robots=off -P "$work/wget" "$address" || true

kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=

row() {  # name, saved tree, saved page
  local cover shot
  cover=$(python3 "$helper" coverage "$work/browser.log" "$2")
  shoot "file://$3" "$work/$1.png"
  shot=$(python3 "$helper" diff "$work/original.png" "$work/$1.png")
  read -r found wanted missing <<<"$cover"
  printf '%-38s %3d/%-3d loaded (%5.1f %%)   differing pixels %5.1f %%   %s\n' "$1" "$found" "$wanted" \
    "$(echo "100 * $found / $wanted" | bc -l)" "$(echo "100 * $shot" | bc -l)" \
    "${missing:+missing: $missing}"
}
page_of() { find "$1" -name index.html -path "*127.0.0.1*" | head -1; }
printf 'what a browser loads for the page: %d files\n' "$(sort -u "$work/browser.log" | grep -vc '^/$\|^/index.html$')"
row "quorvane-cli"          "$work/plain"    "$(page_of "$work/plain")"
row "quorvane-cli --complete" "$work/complete" "$(page_of "$work/complete")"
if [[ -n $preprocessing ]]; then
  row "quorvane-cli --preprocess" "$work/pre" "$(page_of "$work/pre")"
  row "quorvane-cli --preprocess --complete" "$work/pre-complete" "$(page_of "$work/pre-complete")"
fi
row "wget -p -k"            "$work/wget"     "$(page_of "$work/wget")"
