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

source scripts/sim.sh
trap stop_sim EXIT
start_sim "$bin"
"$bin/zendrik-makedemo" "$dir/data"

status=0
"$bin/Zendrik" "$@" || status=$?
exit "$status"
