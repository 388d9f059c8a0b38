#!/usr/bin/env bash
# Launch to the first paint of the splash box, and to the main window, on a 1,000,000-applicant
# register (the program's own two-second waits are skipped by --misura-avvio), in dati/ and on a local
# PostgreSQL server. Median of three runs.
set -euo pipefail
. "$ROOT/bench/lib.sh"
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
# measure FOLDER: sets ms (splash) and mw (main window), medians in milliseconds.
measure() {
  local splash=() window=() t0 out s w
  for i in 1 2 3; do
    t0=$(now_ms)
    out=$(QT_QPA_PLATFORM=offscreen "$1/tarvido" --misura-avvio 2>/dev/null)
    s=$(echo "$out" | awk '/^splash/{print $2}')
    w=$(echo "$out" | awk '/^finestra/{print $2}')
    splash+=($((s - t0))); window+=($((w - t0)))
  done
  ms=$(median "${splash[@]}"); mw=$(median "${window[@]}")
}
measure "$(demo_folder 1000000 1000000)"
printf 'avvio: prima immagine della finestra di presentazione\t1.000.000 richiedenti, 1.000.000 richieste\t%s ms\t< 300 ms\t%s\n' "$ms" "$(awk -v a="$ms" 'BEGIN{printf "%.2f", a/300}')"
printf 'avvio: finestra principale\t1.000.000 richiedenti, 1.000.000 richieste\t%s ms\t< 1000 ms\t%s\n' "$mw" "$(awk -v a="$mw" 'BEGIN{printf "%.2f", a/1000}')"
server_demo_folder 1000000 1000000 100000
measure "$SERVER_DEMO"
printf 'avvio sul server: finestra principale\t1.000.000 richiedenti, 1.000.000 richieste\t%s ms\t< 1000 ms\t%s\n' "$mw" "$(awk -v a="$mw" 'BEGIN{printf "%.2f", a/1000}')"
