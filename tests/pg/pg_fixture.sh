#!/usr/bin/env bash
# Starts or stops the PostgreSQL server that the database tests use.
#
#   pg_fixture.sh start INFO_FILE [tcp]
#                                   initdb + pg_ctl start in a fresh private folder,
#                                   listening only on a Unix socket in that folder;
#                                   writes the libpq connection string to INFO_FILE;
#                                   with "tcp" also on a free port of 127.0.0.1 (only
#                                   there), whose connection string is a second line
#   pg_fixture.sh stop INFO_FILE    stops that server and removes its folder
#
# As root the server runs as the "postgres" user.  Without server binaries the
# start fails with a clear message: the database tests are never skipped.
set -euo pipefail
action=$1
info=$2
transport=${3:-}

bindir=""
for candidate in "${TLX_PG_BINDIR:-}" /usr/lib/postgresql/*/bin; do
  if [ -n "$candidate" ] && [ -x "$candidate/initdb" ]; then bindir=$candidate; fi
done
if [ -z "$bindir" ]; then
  echo "pg_fixture: no PostgreSQL server binaries (initdb, pg_ctl) found; install the postgresql package" >&2
  exit 1
fi

as_server_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$action" in
start)
  if [ -f "$info.dir" ]; then "$0" stop "$info" || true; fi
  dir=$(mktemp -d /tmp/tlxpg.XXXXXX)
  chmod 755 "$dir"
  if [ "$(id -u)" = 0 ]; then chown postgres "$dir"; fi
  as_server_user "$bindir/initdb" -D "$dir/data" -U tlxtest --auth=trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  options="-c unix_socket_directories='$dir' -c fsync=off -c max_connections=60"
  if [ "$transport" = tcp ]; then
    # Another server may hold a port: the next one of a few random tries.
    started=""
    for try in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 30000))
      if as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "$options -c listen_addresses=127.0.0.1 -c port=$port" start >/dev/null; then
        started=yes
        break
      fi
    done
    [ -n "$started" ] || { cat "$dir/server.log" >&2; exit 1; }
  else
    port=5432
    as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "$options -c listen_addresses='' -c port=$port" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
  fi
  mkdir -p "$(dirname "$info")"
  echo "$dir" >"$info.dir"
  echo "host=$dir port=$port user=tlxtest dbname=postgres" >"$info"
  if [ "$transport" = tcp ]; then echo "host=127.0.0.1 port=$port user=tlxtest dbname=postgres" >>"$info"; fi
  echo "PostgreSQL test server up: $(cat "$info")"
  ;;
stop)
  [ -f "$info.dir" ] || exit 0
  dir=$(cat "$info.dir")
  as_server_user "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir" "$info" "$info.dir"
  ;;
*)
  echo "usage: $0 start INFO_FILE [tcp] | stop INFO_FILE" >&2
  exit 2
  ;;
esac
