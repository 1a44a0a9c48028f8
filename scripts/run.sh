#!/usr/bin/env bash
# Builds, prepares the demo (Config.ini, configuration database, demo data group) in build/data
# (or $BUILD_DIR/data), starts the simulated real-time database server when it is built, and runs
# Zendrik.
# Arguments go to Zendrik.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
dir=${BUILD_DIR:-build}
bin=$dir/bin
"$bin/zendrik-makedemo" "$dir/data"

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
fi

status=0
"$bin/Zendrik" "$@" || status=$?
exit "$status"
