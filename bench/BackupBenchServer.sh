#!/usr/bin/env bash
# Backup and restore with the tables on a throwaway local PostgreSQL server, for a register of
# BENCH_SERVER_ROWS applicants and as many requests (1,000,000 unless set): `ripristina` into the server
# against loading the same rows with `psql \copy` into the same empty tables in one transaction (target
# under 2 x), and `salva` from the server against `salva` of the same register from dati/ (target
# under 1.5 x). One run each, in the same session.
set -euo pipefail
. "$ROOT/bench/lib.sh"
. "$ROOT/scripts/test-server"
n="${BENCH_SERVER_ROWS:-1000000}"
dir="$(demo_folder "$n" "$n")"
work="$WORK/backup-server-bench"
rm -rf "$work"
mkdir -p "$work/rows"
trap 'tarvido_server_stop; rm -rf "$work"' EXIT
tarvido_server_start
psql_in() { "$TARVIDO_SERVER_BIN/psql" "$TARVIDO_TEST_SERVER dbname=$1" -qAtX -v ON_ERROR_STOP=1 "${@:2}"; }
# A program folder on a database of its own; the program lays out its tables at the first command.
server_folder() {
  psql_in postgres -c "CREATE DATABASE $1"
  mkdir -p "$work/$1/dati"
  printf '[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=%s dbname=%s\r\n' "$TARVIDO_TEST_SERVER" "$1" >"$work/$1/TARVIDO.INI"
  QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$work/$1" info >/dev/null 2>&1
  echo "$work/$1"
}
cli() { QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$@" >/dev/null 2>&1; }
tables="DENUNCE RICHIESTE RICHIEDENTI COMUNI PROVVEDIMENTI"

t0=$(now_ms); cli "$dir" salva "$work/dati.zip"; t1=$(now_ms)
salva_dati=$((t1 - t0))

srv="$(server_folder tarvido_bench)"
t0=$(now_ms); cli "$srv" ripristina "$work/dati.zip"; t1=$(now_ms)
ripristina=$((t1 - t0))
t0=$(now_ms); cli "$srv" salva "$work/server.zip"; t1=$(now_ms)
salva_server=$((t1 - t0))

# The reference: the same rows, as text files, into the empty tables of another database.
for t in $tables; do psql_in tarvido_bench -c "\\copy $t TO '$work/rows/$t.txt'"; done
ref="$(server_folder tarvido_rif)"
{
  echo "BEGIN;"
  echo "TRUNCATE ${tables// /, };"
  for t in $tables; do echo "\\copy $t FROM '$work/rows/$t.txt'"; done
  echo "COMMIT;"
} >"$work/load.sql"
t0=$(now_ms); psql_in tarvido_rif -f "$work/load.sql"; t1=$(now_ms)
copy=$((t1 - t0))
for t in $tables; do
  [ "$(psql_in tarvido_bench -c "SELECT count(*) FROM $t")" = "$(psql_in tarvido_rif -c "SELECT count(*) FROM $t")" ] ||
    { echo "righe diverse in $t" >&2; exit 1; }
done

size="$(dotted "$n") richiedenti, $(dotted "$n") richieste"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
printf 'ripristina sul server rispetto a psql \\copy\t%s\t%s ms (psql \\copy %s ms)\t< 2 x psql \\copy\t%s\n' \
  "$size" "$ripristina" "$copy" "$(ratio "$ripristina" "$copy")"
printf 'salva dal server rispetto a salva da dati/\t%s\t%s ms (dati/ %s ms)\t< 1.5 x dati/\t%s\n' \
  "$size" "$salva_server" "$salva_dati" "$(ratio "$salva_server" "$salva_dati")"
