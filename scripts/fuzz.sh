#!/usr/bin/env bash
# Builds the libFuzzer targets of the client library and runs each for a short, fixed time
# (FUZZ_SECONDS, default 5) from seeds recorded off rtdb-sim and the writer's own files, so
# that a crash, leak or hang in a parser of untrusted bytes fails CI. Without clang and its
# fuzzer runtime it says so and passes.
#   scripts/fuzz.sh             configures build-fuzz/ with clang and builds only the targets
#   scripts/fuzz.sh <dir>       uses a build already configured with clang and -DZENDRIK_FUZZ=ON
#                               (scripts/test.sh passes its sanitizer build)
#   scripts/fuzz.sh --probe     exits 0 when clang can build fuzz targets here
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-5}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null \
  || ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  [ "${1:-}" = --probe ] && exit 1
  echo "fuzz: skipped, clang++ with the libFuzzer runtime is missing (scripts/install-deps.sh installs it)"
  exit 0
fi
[ "${1:-}" = --probe ] && exit 0
targets=(net exports query stored replies)
if [ $# -gt 0 ]; then
  dir=$1
else
  dir=build-fuzz
  # Only the fuzz targets and the seed maker: the rest of the tree is built and tested elsewhere.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZENDRIK_WITH_QT=OFF -DZENDRIK_FUZZ=ON -DZENDRIK_BENCH=OFF -DZENDRIK_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target fuzz_ztapi2_seeds "${targets[@]/#/fuzz_ztapi2_}"
bin=$dir/bin
rm -rf "$dir/corpus" "$dir/fuzz-runs"
"$bin/fuzz_ztapi2_seeds" "$dir/corpus"
# The reply parsers take the same first-byte selector as the export loops.
cp -r "$dir/corpus/exports" "$dir/corpus/replies"
for target in "${targets[@]}"; do
  mkdir -p "$dir/fuzz-runs/$target"
  log=$dir/fuzz-runs/$target.log
  if ! (cd "$dir/fuzz-runs/$target" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
    "../../bin/fuzz_ztapi2_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 . "../../corpus/$target") >"$log" 2>&1; then
    cat "$log"
    echo "fuzz: $target FAILED (input and log in $dir/fuzz-runs)"
    exit 1
  fi
  echo "fuzz: $target ok, $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s"
done
