#!/usr/bin/env bash
# Builds everything and runs every test, the database tests on SQLite and on a private
# PostgreSQL server started for the run; then the client library and the simulated server
# once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
BUILD_DIR=build bash scripts/build.sh -DZENDRIK_TESTS=ON
pg_dir=$(mktemp -d)
trap 'bash scripts/pg-test-server.sh stop "$pg_dir"' EXIT
ZENDRIK_TEST_PG=$(bash scripts/pg-test-server.sh start "$pg_dir")
export ZENDRIK_TEST_PG
ctest --test-dir build --output-on-failure -j"$jobs"
if [ -f ztapi2/CMakeLists.txt ]; then
  BUILD_DIR=build-asan bash scripts/build.sh -DZENDRIK_WITH_QT=OFF -DZENDRIK_SANITIZE=ON \
    -DZENDRIK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi
bash scripts/fuzz.sh
