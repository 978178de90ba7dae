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

# How many requests the server has answered so far.
requests_served() { grep -c '^request ' "$work/server.out" || true; }
