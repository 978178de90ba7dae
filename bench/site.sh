# Shared by the benchmarks (sourced): the generated site and its server.

# A site of $2 materials in folder $1 (bench/make_site.sh).
make_site() { bench/make_site.sh "$1" "$2"; }

# Serves folder $1 with the demo server ($build_dir), every answer delayed by
# $2 ms (default 0); sets `server_pid` and `address` (the page's address).
# Its output goes to $work/server.out, a line "request PATH" per answer.
start_server() {
  "$build_dir/examples/demo-server" --delay-ms "${2:-0}" --log-requests "$1" > "$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do grep -q serving "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  address=$(sed -n 's/^demo-server: serving .* at //p' "$work/server.out")
}

# A throw-away authority and the server's certificate in $work/ca; sets
# `ca_file`, the authority's certificate each tool is handed.
make_https_authority() {
  tests/support/make_test_ca.sh "$work/ca"
  ca_file=$work/ca/ca.pem
}

# Serves folder $1 over HTTPS with HTTP/2 (tests/support/https_server.mjs,
# certificate from make_https_authority), every answer delayed by $2 ms;
# sets `server_pid` and `address`, as start_server does.
start_https_server() {
  node tests/support/https_server.mjs --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
    --root "$1" --delay-ms "$2" > "$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do grep -q serving "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  address="$(sed -n 's/.* at //p' "$work/server.out")index.html"
}

# What the HTTPS server answers at /__stats?$1 (see tests/support/https_server.mjs).
https_stats() { curl -s --cacert "$ca_file" "${address%index.html}__stats?$1"; }

# The command line of tool $1 saving into folder $2, in the array `command`:
# quorvane_sequential, quorvane_fast_N, quorvane_complete,
# quorvane_complete_fast_N, wget, wget2 (the page at `address`, HTTPS
# trusting `ca_file`).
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

# How many requests the server has answered so far.
requests_served() { grep -c '^request ' "$work/server.out" || true; }

# The set-up of a benchmark: the peers installed, the Release build in
# $QUORVANE_BUILD_DIR (build-bench unless set); sets `build_dir`, `cli` and
# `work`, a temp folder removed at exit, when the server is stopped too.
# Arguments go to the build's configure step (-DQUORVANE_GUI=OFF for a bench
# of the CLI alone).
prepare_bench() {
  scripts/setup --bench >/dev/null
  export QUORVANE_BUILD_DIR=${QUORVANE_BUILD_DIR:-build-bench}
  QUORVANE_BUILD_TYPE=Release scripts/build -DQUORVANE_TESTS=OFF "$@" >/dev/null
  build_dir=$QUORVANE_BUILD_DIR
  cli=$build_dir/src/cli/quorvane-cli
  work=$(mktemp -d)
  server_pid=
  trap 'stop_server; rm -rf "$work"' EXIT
}

# Stops the server that start_server (or a benchmark's own) started.
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
