#!/usr/bin/env bash
# Builds everything and runs every test, the database tests on SQLite and on a private
# PostgreSQL server started for the run, and the tests that read the wall clock again just after
# midnight (scripts/test-at-instants.sh); then the client library and the simulated server
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets. A failed
# test run does not keep the later ones from running: the script ends with status 1 once all
# have run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Line tables are all a failing test's backtrace needs; full debug information costs a quarter
# of the libraries' compile time.
BUILD_DIR=build bash scripts/build.sh -DZENDRIK_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
pg_dir=$(mktemp -d)
trap 'bash scripts/pg-test-server.sh stop "$pg_dir"' EXIT
ZENDRIK_TEST_PG=$(bash scripts/pg-test-server.sh start "$pg_dir")
export ZENDRIK_TEST_PG
failed=()
ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("the test suite")
# The tests that read the wall clock once more with every clock a few minutes after midnight,
# when the day before is still being completed: a test that holds only by day fails here.
bash scripts/test-at-instants.sh -b build -j "$jobs" -i after-midnight ||
  failed+=("the tests at after-midnight")
if [ -f ztapi2/CMakeLists.txt ]; then
  # One sanitizer build serves the tests and the fuzz targets: with clang's fuzzer runtime it
  # is a clang build that holds both, otherwise gcc builds the tests and fuzzing is skipped.
  # -O1, as the sanitizers advise: the fuzz targets get through several times more inputs in
  # their seconds than at -O0.
  asan=(-DZENDRIK_WITH_QT=OFF -DZENDRIK_SANITIZE=ON -DZENDRIK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")
  if bash scripts/fuzz.sh --probe; then
    asan+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZENDRIK_FUZZ=ON)
  fi
  BUILD_DIR=build-asan bash scripts/build.sh "${asan[@]}"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs" ||
    failed+=("the sanitizer tests")
  bash scripts/fuzz.sh build-asan || failed+=("the fuzz targets")
else
  bash scripts/fuzz.sh || failed+=("the fuzz targets")
fi
if [ "${#failed[@]}" -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
