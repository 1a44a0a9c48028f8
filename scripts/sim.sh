# Sourced by the run scripts: start_sim BIN-FOLDER starts the simulated real-time database server
# of that program folder on port 8200 (when it is built) and waits until it listens; stop_sim
# stops it.
sim_pid=""
start_sim() {
  if [ -x "$1/rtdb-sim" ] && [ -f "$1/demo-points.txt" ]; then
    "$1/rtdb-sim" --points "$1/demo-points.txt" --port 8200 &
    sim_pid=$!
    # The demo's results are computed from the server: wait until it listens.
    for _ in $(seq 50); do
      (exec 3<>/dev/tcp/127.0.0.1/8200) 2>/dev/null && break
      sleep 0.1
    done
  fi
}
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
