# run.sh CXX INCLUDE-DIR LIB-DIR RTDB-SIM POINTS SOURCE WORK-DIR [FLAGS]
set -eu
cxx=$1 include=$2 libdir=$3 sim=$4 points=$5 source=$6 work=$7 flags=${8:-}
mkdir -p "$work"
# Only the header folder and the shared library: nothing of the library's own sources.
"$cxx" -std=c++17 -Wall -Wextra -Werror $flags -I "$include" "$source" -L "$libdir" -lztapi2 \
  -Wl,-rpath,"$libdir" -o "$work/query"

# The same reads from a server whose points carry a wider realtime record than the fixed
# one: the library reads the records by the server's scheme.
for sim_flags in "" --wide-values; do
  "$sim" --points "$points" --port 0 --host 127.0.0.1 $sim_flags >"$work/sim.out" 2>&1 &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^rtdb-sim listening on .* port \([0-9]*\)$/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "rtdb-sim did not start"; cat "$work/sim.out"; exit 1; }

  echo "rtdb-sim $sim_flags"
  "$work/query" 127.0.0.1 "$port" sis secret | tee "$work/query.out"
  # Ramp of 0..7200 over two hours at a minute's step: 61 rows from 0 to 3600.
  grep -qx 'W3.U1.LOAD rows=61 first=0 last=3600' "$work/query.out"
  grep -q '^W3.U1.FLAG id=' "$work/query.out"
  grep -q '^realtime [0-9.]* [01] -300$' "$work/query.out"
  # A refused login gets no connection object.
  if "$work/query" 127.0.0.1 "$port" sis wrong >/dev/null 2>&1; then
    echo "a wrong password was accepted"
    exit 1
  fi
  kill $sim_pid
  wait $sim_pid 2>/dev/null || true
done

# The library shows nothing but its C interface and the query classes.
others=$(nm -DC --defined-only "$libdir/libztapi2.so" | awk '{ $1 = ""; $2 = ""; print }' \
  | grep -v '^ *zt2_\|^ *zt_writer_\|^ *Dravon::zeltor::' || true)
if [ -n "$others" ]; then
  echo "libztapi2.so exports more than its interface:"
  echo "$others"
  exit 1
fi
