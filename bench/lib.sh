# Shared by the bench/*.sh scripts: a laid-out program folder filled by genera-demo, made once per run.
# demo_folder APPLICANTS REQUESTS prints the folder's path.
demo_folder() {
  local n="$1" m="$2" dir="$WORK/demo-$1-$2"
  if [ ! -d "$dir" ]; then
    lay_out_folder "$dir"
    QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$dir" genera-demo --richiedenti "$n" --richieste "$m" --anno 2018 >/dev/null
  fi
  # A work folder kept from an earlier run keeps its data, but measures the programs of this build.
  copy_programs "$dir"
  echo "$dir"
}

# A program folder with the programs, the delivered files and empty tables in dati/.
lay_out_folder() {
  mkdir -p "$1"
  copy_programs "$1"
  cp -r "$ROOT/resources/delivered/." "$1/" 2>/dev/null || true
  "$BUILD/tarvido-mkdata" "$1/dati" "$ROOT/resources" >/dev/null
}

copy_programs() { cp "$BUILD/Tarvido/tarvido" "$BUILD/Tarvido/tarvido-cli" "$1/"; }

now_ms() { date +%s%3N; }

# timed FILE COMMAND...: runs the command, then writes its wall-clock and CPU (user + system) milliseconds to
# FILE, "WALL CPU". On a machine shared with other work the CPU time is the steadier figure.
timed() {
  local file="$1"
  shift
  python3 -c 'import resource, subprocess, sys, time
start = time.monotonic()
rc = subprocess.call(sys.argv[2:])
wall = time.monotonic() - start
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%d %d\n" % (wall * 1000, (r.ru_utime + r.ru_stime) * 1000))
sys.exit(rc)' "$file" "$@"
}

# 1000000 -> 1.000.000
dotted() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/.&/;ta'; }

# A PostgreSQL cluster of this benchmark run in $WORK/pg on a free loopback port (scripts/test-server),
# started by the first script that needs it and by each later one again, stopped at the script's end.
bench_server_up() {
  [ -n "${BENCH_SERVER:-}" ] && return 0
  . "$ROOT/scripts/test-server"
  local bin port
  bin="$(tarvido_server_bin)"
  TARVIDO_SERVER_DIR="$WORK/pg"
  if [ ! -d "$TARVIDO_SERVER_DIR/data" ]; then
    mkdir -p "$TARVIDO_SERVER_DIR"; chmod 755 "$TARVIDO_SERVER_DIR"
    [ "$(id -u)" -eq 0 ] && chown postgres "$TARVIDO_SERVER_DIR"
    tarvido_server_as "$bin/initdb" -D "$TARVIDO_SERVER_DIR/data" -U postgres -E UTF8 --locale=C --auth-local=trust --no-sync >/dev/null 2>&1
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' > "$TARVIDO_SERVER_DIR/port"
  fi
  port="$(cat "$TARVIDO_SERVER_DIR/port")"
  tarvido_server_as "$bin/pg_ctl" -D "$TARVIDO_SERVER_DIR/data" -l "$TARVIDO_SERVER_DIR/server.log" -w -o \
    "-k $TARVIDO_SERVER_DIR -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null
  trap 'tarvido_server_as "$(tarvido_server_bin)/pg_ctl" -D "$TARVIDO_SERVER_DIR/data" -m fast -w stop >/dev/null 2>&1 || true' EXIT
  BENCH_SERVER="host=$TARVIDO_SERVER_DIR port=$port user=postgres"
}

# server_demo_folder APPLICANTS REQUESTS LAST: a program folder whose register is on the benchmark server:
# APPLICANTS applicants and REQUESTS requests, the last LAST of them in a communication of their own (2019,
# the others in 2018). genera-demo fills the tables in dati/ (row by row on a server it would take far
# longer), which are then copied into the server's tables. SERVER_DEMO gets the folder's path, BENCH_DB
# the database's connection string. Not in a subshell: the server stops when the shell that started it ends.
server_demo_folder() {
  local n="$1" m="$2" k="$3" dir="$WORK/server-demo-$1-$2-$3" name="demo_$1_$2_$3" t cols
  bench_server_up
  BENCH_DB="$BENCH_SERVER dbname=$name"
  if [ ! -d "$dir" ]; then
    lay_out_folder "$dir"
    QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$dir" genera-demo --richiedenti "$((n - 1))" --richieste "$((m - k))" --anno 2018 >/dev/null
    QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$dir" genera-demo --richiedenti 1 --richieste "$k" --anno 2019 >/dev/null
    psql -q "$BENCH_SERVER dbname=postgres" -c "CREATE DATABASE $name" >/dev/null
    printf '[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=%s\r\n' "$BENCH_DB" > "$dir/TARVIDO.INI"
    # The first connection lays out the tables.
    QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$dir" info >/dev/null 2>&1
    for t in COMUNI PROVVEDIMENTI DENUNCE RICHIEDENTI RICHIESTE; do
      cols=$(sqlite3 "$dir/dati/$t.DAT" "SELECT group_concat(name, ',') FROM pragma_table_info('$t')")
      psql -q "$BENCH_DB" -c "TRUNCATE $t" >/dev/null
      sqlite3 -csv "$dir/dati/$t.DAT" "SELECT $cols FROM $t" | psql -q "$BENCH_DB" -c "COPY $t ($cols) FROM STDIN CSV"
    done
    psql -qAt "$BENCH_DB" -c "SELECT table_name, column_name FROM information_schema.columns WHERE is_identity = 'YES'" |
      while IFS='|' read -r t cols; do
        psql -q "$BENCH_DB" -c "SELECT setval(pg_get_serial_sequence('$t', '$cols'), (SELECT COALESCE(max($cols), 0) + 1 FROM $t), false)" >/dev/null
      done
    psql -q "$BENCH_DB" -c "VACUUM ANALYZE" >/dev/null
    rm -rf "$dir/dati"
  fi
  copy_programs "$dir"
  SERVER_DEMO="$dir"
}
