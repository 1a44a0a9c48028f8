#!/usr/bin/env bash
# A private PostgreSQL server for the tests: "start DIR" makes a cluster in DIR (or takes the one
# made there before) that listens only on a Unix socket in DIR/socket and prints the value for
# ZENDRIK_TEST_PG; "stop DIR" stops it and removes DIR; "halt DIR" stops it and keeps DIR. Run
# as root, the server runs as the unprivileged user nobody.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL server not installed (package postgresql)" >&2
  exit 2
fi
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u nobody --)
fi
port=5432
case "$action" in
start)
  mkdir -p "$dir/socket"
  [ ${#as_owner[@]} -gt 0 ] && chown -R nobody "$dir"
  chmod 700 "$dir"
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    "${as_owner[@]}" "$bin/initdb" -N -D "$dir/data" -U zendrik_test -A trust -E UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    # The tests' own superuser gets in as it is; the program's logins must give their passwords.
    printf 'local all zendrik_test trust\nlocal all all scram-sha-256\n' >"$dir/data/pg_hba.conf"
  fi
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir/socket -p $port -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null
  echo "$dir/socket:$port"
  ;;
stop | halt)
  if [ -d "$dir/data" ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
  fi
  if [ "$action" = stop ]; then
    rm -rf "$dir"
  fi
  ;;
*)
  echo "usage: $0 start|stop|halt DIR" >&2
  exit 2
  ;;
esac
