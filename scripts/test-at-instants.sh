#!/usr/bin/env bash
# Runs tests with the clock of every process they start moved to chosen instants (Debian's
# faketime), so that a test that holds only at some hours fails here rather than at night on CI.
#
#   bash scripts/test-at-instants.sh [-b BUILD_DIR] [-j JOBS] [-i "INSTANT ..."]
#                                    [-R REGEX|--wide|--all] [--load CORES] [-n TIMES]
#
# For each instant a private PostgreSQL server is started under the same moved clock, and ctest
# runs the tests that read the wall clock (CLOCK_TESTS below; --wide more of them, -R another
# regex, --all the whole suite). The moved clocks run on at the real pace: a test started
# minutes into the run sees an instant minutes later. The script ends with status 1 if any
# instant had a failure; it prints each instant's summary.
#
# --load CORES (two cores, "2,3") runs everything of an instant, the server too, on those cores
# with two busy loops beside it: a loaded two-core machine, where a test that starts the program
# or a server must hold. -n TIMES runs the tests that many times at each instant (every time,
# also after a failure) and counts the failed runs.
#
# An instant is a name and a moment for `date -d` in the past (evaluated when the script starts);
# to add one, add a line to INSTANTS and name it with -i, or leave -i out to run them all.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every instant lies in the past: under a clock moved forward libfaketime keeps the PostgreSQL
# server's time-outs (idle_in_transaction_session_timeout...) from ever firing.
last() { # the latest moment before now at a time of day
  local t
  t=$(date -d "today $1" +%s)
  [ "$t" -le "$(date +%s)" ] || t=$(date -d "yesterday $1" +%s)
  date -d "@$t" '+%F %T'
}
first_of() { # the latest first day before now at a time of day: $1 this month's (or year's)
  # first day, $2 the one before, $3 the time
  local t
  t=$(date -d "$1 $3" +%s)
  [ "$t" -le "$(date +%s)" ] || t=$(date -d "$2 $3" +%s)
  date -d "@$t" '+%F %T'
}
INSTANTS=(
  "after-midnight|$(last 00:03)"
  "before-midnight|$(date -d yesterday +%F) 23:57"
  "shift-change|$(last 08:03)" # the demo roster's day shift takes over at 08:00
  "evening-shift|$(last 19:58)" # and hands over to the night shift at 20:00
  # This month's, not the year's unless in January; the month before during a month's first
  # minutes.
  "month-start|$(first_of "$(date +%Y-%m-01)" "$(date -d "$(date +%Y-%m-15) -1 month" +%Y-%m-01)" 00:04)"
  "year-start|$(first_of "$(date +%Y)-01-01" "$(($(date +%Y) - 1))-01-01" 00:04)"
  "midday|$(last 12:30)"
)

# The tests that read the wall clock and compare what a program wrote with the day or the hour:
# the unattended runs' rows of the days before today, the month runs across a recent midnight
# and the last new year, the trend chart's week of the demo's rows, the server's clock against
# the test's. Kept small: CI runs them once more at after-midnight.
CLOCK_TESTS='^(UnattendedGeneration|ServerDemo)\.|^Engines/MonthSpans\.|^ReadableWindows\.TheTrendChart|^PostgresDialect\.DatabasesAreSchemasAndTheClockIsTheServers$|^Engines/DataModule\.ServerTime'
# --wide adds the other tests that run the program on the demo: the runs cut at each stop point,
# the program started whole, every readable window (about 50 tests, ten minutes on two cores).
WIDE_CLOCK_TESTS="$CLOCK_TESTS"'|^(StopPoints/LostSession|ReadableWindows|Program|Engines/ProgramStart)\.'

build=build
jobs=$(nproc)
chosen=""
regex=$CLOCK_TESTS
cores=""
times=1
while [ $# -gt 0 ]; do
  case "$1" in
  -b) build=$2; shift 2 ;;
  -j) jobs=$2; shift 2 ;;
  -i) chosen=$2; shift 2 ;;
  -R) regex=$2; shift 2 ;;
  --all) regex=""; shift ;;
  --wide) regex=$WIDE_CLOCK_TESTS; shift ;;
  --load) cores=$2; shift 2 ;;
  -n) times=$2; shift 2 ;;
  -h | --help) sed -n '2,21p' "$0"; exit 0 ;;
  *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

lib=$(bash scripts/faketime-library.sh) || exit 2
if [ ! -d "$build" ]; then
  echo "no build folder $build: build first (scripts/build.sh -DZENDRIK_TESTS=ON)" >&2
  exit 2
fi

declare -A when=()
order=()
for entry in "${INSTANTS[@]}"; do
  when[${entry%%|*}]=${entry#*|}
  order+=("${entry%%|*}")
done
[ -n "$chosen" ] || chosen="${order[*]}"

# Two busy loops on the chosen cores, for as long as the script runs.
busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
}
if [ -n "$cores" ]; then
  trap stop_busy EXIT
  for _ in 1 2; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    busy+=("$!")
  done
fi

failed=0
summary=()
for name in $chosen; do
  if [ -z "${when[$name]+x}" ]; then
    echo "unknown instant: $name (known: ${order[*]})" >&2
    exit 2
  fi
  target=$(date -d "${when[$name]}" +%s)
  runs_failed=0
  for run in $(seq 1 "$times"); do
    # Each run starts at the instant anew, its server too: the moved clocks run on at the real
    # pace, and the server's seconds are the tests' own.
    offset=$((target - $(date +%s)))
    echo "== $name: $(date -d "@$target" '+%F %T') (FAKETIME=$(printf '%+d' "$offset"))" \
      "${cores:+on cores $cores under load, }run $run of $times"
    pg_dir=$(mktemp -d)
    status=0
    (
      set -euo pipefail
      [ -z "$cores" ] || taskset -c -p "$cores" "$BASHPID" >/dev/null
      export LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}" FAKETIME=$(printf '%+d' "$offset")
      export DONT_FAKE_MONOTONIC=1
      trap 'bash scripts/pg-test-server.sh stop "$pg_dir"' EXIT
      ZENDRIK_TEST_PG=$(bash scripts/pg-test-server.sh start "$pg_dir")
      export ZENDRIK_TEST_PG
      args=(--test-dir "$build" --output-on-failure -j"$jobs")
      [ -z "$regex" ] || args+=(-R "$regex")
      ctest "${args[@]}"
    ) 2>&1 | tee "$pg_dir.log" || status=$?
    summary+=("$name, run $run: $(grep -E '^[0-9]+% tests passed' "$pg_dir.log" ||
      echo "no tests ran")")
    rm -f "$pg_dir.log"
    [ "$status" -eq 0 ] || runs_failed=$((runs_failed + 1))
  done
  [ "$times" -eq 1 ] || summary+=("$name: $runs_failed of $times runs failed")
  [ "$runs_failed" -eq 0 ] || failed=1
done

printf '%s\n' "${summary[@]}"
exit "$failed"
