#!/usr/bin/env bash
# Runs the demo on PostgreSQL: builds, keeps a private server in $PG_DEMO_DIR (default
# build/pg-demo; Unix socket only) with the two logins and the database "zendrik", a program
# folder of its own there (a copy of build/bin with its own Config.ini) and a per-user folder of
# its own, makes the configuration schema and the demo group through the setup and demo
# routines, starts the simulated real-time database server and then Zendrik. The server stops
# when Zendrik ends; its data stay for the next run. Arguments go to Zendrik.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${BUILD_DIR:-build}
dir=$(realpath -m "${PG_DEMO_DIR:-$build/pg-demo}")
prog=$dir/bin
mkdir -p "$prog" "$dir/config" "$dir/data"

place=$(bash scripts/pg-test-server.sh start "$dir/pg")
source scripts/sim.sh
finish() {
  stop_sim
  bash scripts/pg-test-server.sh halt "$dir/pg"
}
trap finish EXIT
socket=${place%:*}
port=${place##*:}

# A fresh copy of the programs; the program folder's Config.ini stays as made on the first run.
for f in "$build"/bin/*; do
  [ "$(basename "$f")" = Config.ini ] || cp -a "$f" "$prog/"
done

if [ ! -f "$prog/Config.ini" ]; then
  admin_pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  user_pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  as_owner=()
  [ "$(id -u)" -eq 0 ] && as_owner=(runuser -u nobody --)
  # The server's own superuser makes the administrative login, which may make schemas in the
  # database that holds every schema of the system and nothing more; the restricted logins are
  # made by the function that zendrik-makedemo has the superuser install.
  "${as_owner[@]}" psql -q -v ON_ERROR_STOP=1 -h "$socket" -p "$port" -U zendrik_test \
    -d postgres -v pw="$admin_pw" <<'SQL'
SELECT format('CREATE ROLE zendrikadmin LOGIN PASSWORD %L', :'pw')
  WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zendrikadmin') \gexec
SELECT format('ALTER ROLE zendrikadmin PASSWORD %L', :'pw') \gexec
SELECT 'CREATE DATABASE zendrik'
  WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = 'zendrik') \gexec
GRANT CONNECT, CREATE ON DATABASE zendrik TO zendrikadmin;
SQL
  export ZENDRIK_DEMO_PG="$socket:$port/zendrik"
  export ZENDRIK_DEMO_PG_ADMIN_PW=$admin_pw ZENDRIK_DEMO_PG_USER_PW=$user_pw
fi

export XDG_CONFIG_HOME=$dir/config
start_sim "$prog"
ZENDRIK_DEMO_PG_SERVER_ADMIN=zendrik_test "$prog/zendrik-makedemo" "$dir/data"
unset ZENDRIK_DEMO_PG ZENDRIK_DEMO_PG_ADMIN_PW ZENDRIK_DEMO_PG_USER_PW

status=0
"$prog/Zendrik" "$@" || status=$?
exit "$status"
