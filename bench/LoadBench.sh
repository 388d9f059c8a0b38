#!/usr/bin/env bash
# Ten clerks at once for ten minutes (TARVIDO_LOAD_SECONDS) on a loopback PostgreSQL server, each a
# process of its own, with a clerk killed and the server restarted half-way: the load test of the
# server pass (tests/load), longer, in a release build of its own. Prints the p99 of a request's save
# and of a list's refresh after another clerk's commit; the whole report goes to stderr.
set -euo pipefail
build="$ROOT/build-load"
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIDO_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target test_load tarvido-clerk >/dev/null
seconds="${TARVIDO_LOAD_SECONDS:-600}"
report="$WORK/load-report.txt"
: > "$report"
(
  . "$ROOT/scripts/test-server"
  trap tarvido_server_stop EXIT
  tarvido_server_start
  TARVIDO_LOAD_SECONDS="$seconds" TARVIDO_LOAD_REPORT="$report" TARVIDO_TEST_NEEDS_SERVER=1 QT_QPA_PLATFORM=offscreen \
    "$build/tests/test_load" >"$WORK/load.log" 2>&1
) || { cat "$WORK/load.log" >&2; }
cat "$report" >&2
save=$(sed -n 's/^salvataggio di una richiesta: p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*/\1 \2/p' "$report")
refresh=$(sed -n 's/^aggiornamento degli elenchi .*: p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*/\1 \2/p' "$report")
faults=$(sed -n 's/^errori: //p' "$report")
set -- $save; p50s="${1:-?}"; p99s="${2:-?}"
set -- $refresh; p50r="${1:-?}"; p99r="${2:-?}"
printf 'carico: salvataggio di una richiesta, 10 impiegati (p50 / p99)\t%s s, kill -9 e riavvio del server\t%s / %s ms\tp99 < 100 ms\t\n' \
  "$seconds" "$p50s" "$p99s"
printf 'carico: elenchi aggiornati dopo il commit di un altro (p50 / p99)\t%s s, 10 impiegati\t%s / %s ms\tp99 < 2000 ms\t\n' \
  "$seconds" "$p50r" "$p99r"
printf 'carico: errori trovati (dati persi, numeri doppi, rifiuti senza messaggio…)\t%s s, 10 impiegati\t%s\t0\t\n' "$seconds" "${faults:-?}"
