#!/usr/bin/env bash
# Builds, starts the simulated real-time database server when it is built, prepares the demo
# (Config.ini, configuration database, demo data group with its indicators and, on the first
# run, the report rows, alarms, ledger and run records of the last week, computed from the
# server) in build/data (or $BUILD_DIR/data), and runs Zendrik.
# Arguments go to Zendrik.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
dir=${BUILD_DIR:-build}
bin=$dir/bin

sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
if [ -x "$bin/rtdb-sim" ] && [ -f "$bin/demo-points.txt" ]; then
  "$bin/rtdb-sim" --points "$bin/demo-points.txt" --port 8200 &
  sim_pid=$!
  # The demo's results are computed from the server: wait until it listens.
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/8200) 2>/dev/null && break
    sleep 0.1
  done
fi
"$bin/zendrik-makedemo" "$dir/data"

status=0
"$bin/Zendrik" "$@" || status=$?
exit "$status"
