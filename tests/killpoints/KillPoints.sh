#!/usr/bin/env bash
# Kills `tarvido-cli ripristina`, `salva`, `crea-file`, `ripara`, `genera-demo`, `importa-comuni`, `esporta-richiedenti` and
# `importa-trasmissioni` at every rename, unlink and fsync they make
# (strace injects SIGKILL before the N-th call of one system call, N from 1 until the command runs to
# its end), then opens the folder again with `tarvido-cli info` and checks that it holds the state
# before or the state after the command, whole: the five tables all old or all new; the archive the
# old one or a complete new one; the transmission file and the communication's state in agreement; the
# repaired table never missing, and the same rows as an uninterrupted repair gives once it is opened.
# Usage: KillPoints.sh TARVIDO_CLI TARVIDO_MKDATA RESOURCES_DIR [REPORT_FILE]
set -uo pipefail
cli="$1"; mkdata="$2"; resources="$3"; report="${4:-/dev/null}"
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
: > "$report"
calls=(rename renameat renameat2 unlink unlinkat fsync fdatasync)
failures=0

fail() { echo "ERRORE: $*" >&2; failures=$((failures + 1)); }

new_folder() { # DIR APPLICANTS REQUESTS
  mkdir -p "$1"
  "$mkdata" "$1/dati" "$resources" >/dev/null || exit 1
  "$cli" --root "$1" genera-demo --richiedenti "$2" --richieste "$3" --anno 2018 >/dev/null 2>&1 || exit 1
}

info_of() { "$cli" --root "$1" info 2>/dev/null; }

# Runs the command under strace with the kill at call N of CALL; prints "ucciso" or "finito".
run_killed() { # CALL N DIR ARGS...
  local call="$1" n="$2" dir="$3"; shift 3
  strace -f -qq -o /dev/null -e "trace=$call" -e "inject=$call:signal=SIGKILL:when=$n" \
    "$cli" --root "$dir" "$@" >/dev/null 2>&1
  local rc=$?
  if [ "$rc" -eq 137 ]; then echo ucciso; else echo "finito $rc"; fi
}

# walk OPERATION TEMPLATE CHECK ARGS...: for each call, N from 1, on a fresh copy of TEMPLATE; @RUN@ in
# the arguments stands for that copy.
walk() {
  local op="$1" template="$2" check="$3"; shift 3
  local call n outcome verdict total=0
  for call in "${calls[@]}"; do
    n=1
    while :; do
      rm -rf "$work/run"; cp -a "$template" "$work/run"
      outcome="$(run_killed "$call" "$n" "$work/run" "${@//@RUN@/$work/run}")"
      if [ "$outcome" != ucciso ]; then
        [ "$outcome" = "finito ${expected_rc:-0}" ] || fail "$op: $call n.$n: il comando non riesce ($outcome)"
        verdict="$($check "$work/run")" || fail "$op: $call n.$n (senza uccisione): $verdict"
        break
      fi
      verdict="$($check "$work/run")" || fail "$op: ucciso alla chiamata $call n.$n: $verdict"
      echo -e "$op\t$call\t$n\t$verdict" >> "$report"
      total=$((total + 1))
      n=$((n + 1))
    done
  done
  echo -e "$op\ttotale\t$total" >> "$report"
}

# ---- ripristina: the five tables of the folder against those of the archive.
new_folder "$work/old" 40 15
new_folder "$work/new" 70 25
"$cli" --root "$work/new" genera-demo --richiedenti 5 --richieste 3 --anno 2019 >/dev/null 2>&1
sqlite3 "$work/new/dati/COMUNI.DAT" "DELETE FROM COMUNI WHERE rowid = (SELECT min(rowid) FROM COMUNI)"
sqlite3 "$work/new/dati/PROVVEDIMENTI.DAT" "DELETE FROM PROVVEDIMENTI WHERE rowid = (SELECT min(rowid) FROM PROVVEDIMENTI)"
"$cli" --root "$work/new" salva "$work/NUOVO.ZIP" >/dev/null 2>&1 || { echo "salva non riuscito" >&2; exit 1; }
old_info="$(info_of "$work/old")"; new_info="$(info_of "$work/new")"
[ "$old_info" != "$new_info" ] || { echo "le due cartelle non differiscono" >&2; exit 1; }
rm -rf "$work/old/Salvataggi"
check_restore() {
  local now; now="$(info_of "$1")" || { echo "info non riesce"; return 1; }
  if [ "$now" = "$old_info" ]; then echo vecchie
  elif [ "$now" = "$new_info" ]; then echo nuove
  else echo "tabelle miste: $(echo $now)"; return 1; fi
}
walk ripristina "$work/old" check_restore ripristina "$work/NUOVO.ZIP"

# ---- salva: an archive of the folder's earlier state is replaced by one of its current state.
rm -rf "$work/s"; cp -a "$work/old" "$work/s"
"$cli" --root "$work/s" salva "$work/s/Salvataggi/COPIA.ZIP" >/dev/null 2>&1
cp "$work/s/Salvataggi/COPIA.ZIP" "$work/COPIA-VECCHIA.ZIP"
"$cli" --root "$work/s" genera-demo --richiedenti 10 --richieste 4 --anno 2020 >/dev/null 2>&1
check_backup() {
  local a="$1/Salvataggi/COPIA.ZIP"
  info_of "$1" >/dev/null || { echo "info non riesce"; return 1; }
  [ -f "$a" ] || { echo "archivio mancante"; return 1; }
  if cmp -s "$a" "$work/COPIA-VECCHIA.ZIP"; then echo "archivio vecchio"; return 0; fi
  unzip -tqq "$a" >/dev/null 2>&1 || { echo "archivio incompleto"; return 1; }
  local f
  for f in DENUNCE RICHIESTE RICHIEDENTI COMUNI PROVVEDIMENTI; do
    unzip -p "$a" "$f.DAT" | cmp -s - "$1/dati/$f.DAT" || { echo "archivio diverso dalle tabelle ($f)"; return 1; }
  done
  echo "archivio nuovo"
}
walk salva "$work/s" check_backup salva "@RUN@/Salvataggi/COPIA.ZIP"

# ---- crea-file: the file of communication 1 of 2018 is written again with other public-body data;
# the state "C" may stand only beside the new, whole file.
rm -rf "$work/c"; cp -a "$work/old" "$work/c"
ini() { printf '[ENTE]\r\nDENOMINAZIONE=%s\r\nINDIRIZZO=VIA ROMA 1\r\nCAP=00100\r\nCITTA=ROMA\r\nPROVINCIA=RM\r\nCODICEFISCALE=80001234568\r\nBELFIORE=H501\r\n' "$1" > "$work/c/TARVIDO.INI"; }
ini "COMUNE DI PRIMA"
"$cli" --root "$work/c" crea-file 2018 1 --continua >/dev/null 2>&1 || { echo "crea-file non riuscito" >&2; exit 1; }
file="$work/c/Trasmissioni/TARVIDO_2018_1.txt"
[ -s "$file" ] || { echo "nessun file di trasmissione" >&2; exit 1; }
sqlite3 "$work/c/dati/DENUNCE.DAT" "UPDATE DENUNCE SET STATO = 'A' WHERE ANNO = 2018 AND PROGRESSIVO = 1"
ini "COMUNE DI DOPO"
check_file() {
  info_of "$1" >/dev/null || { echo "info non riesce"; return 1; }
  local f="$1/Trasmissioni/TARVIDO_2018_1.txt" stato whole=no which=mancante
  stato="$(sqlite3 "$1/dati/DENUNCE.DAT" "SELECT STATO FROM DENUNCE WHERE ANNO = 2018 AND PROGRESSIVO = 1")"
  if [ -f "$f" ]; then
    tail -c 2 "$f" | od -An -c | grep -q '\\r  *\\n' && tail -n 1 "$f" | grep -q '^9' && whole=yes
    if grep -q "COMUNE DI DOPO" "$f"; then which=nuovo; elif grep -q "COMUNE DI PRIMA" "$f"; then which=vecchio; fi
  fi
  if [ "$stato" = C ] && { [ "$which" != nuovo ] || [ "$whole" != yes ]; }; then
    echo "stato C con file $which (intero: $whole)"; return 1
  fi
  [ "$which" = mancante ] || [ "$whole" = yes ] || { echo "file $which troncato"; return 1; }
  echo "stato $stato, file $which"
}
walk crea-file "$work/c" check_file crea-file 2018 1 --continua

# ---- ripara: RICHIEDENTI.DAT with one overwritten leaf page, repaired by hand.
new_folder "$work/r" 3000 10
table="$work/r/dati/RICHIEDENTI.DAT"
pages=$(( $(stat -c %s "$table") / 4096 ))
head -c 4096 /dev/zero | tr '\0' '\377' | dd of="$table" bs=4096 seek=$((pages / 2)) conv=notrunc status=none
rm -rf "$work/rref"; cp -a "$work/r" "$work/rref"
# A repair that lost the rows of the overwritten page still repairs, but exits with 1: the walk expects
# the exit status of this uninterrupted run.
"$cli" --root "$work/rref" ripara RICHIEDENTI.DAT > "$work/rref.out" 2>&1
expected_rc=$?
grep -q "Riparata" "$work/rref.out" || { echo "ripara non riuscito" >&2; cat "$work/rref.out" >&2; exit 1; }
repaired_info="$(info_of "$work/rref" | grep '^RICHIEDENTI')"
[ -n "$repaired_info" ] || { echo "nessuna riga di RICHIEDENTI dopo la riparazione" >&2; exit 1; }
check_repair() {
  [ -f "$1/dati/RICHIEDENTI.DAT" ] || { echo "RICHIEDENTI.DAT mancante"; return 1; }
  local now; now="$(info_of "$1" | grep '^RICHIEDENTI')"
  [ "$now" = "$repaired_info" ] || { echo "dopo l'apertura: \"$now\" invece di \"$repaired_info\""; return 1; }
  local again; again="$("$cli" --root "$1" ripara RICHIEDENTI.DAT 2>&1)"
  [[ "$again" == *Riparata* ]] || { echo "una nuova riparazione non riesce"; return 1; }
  echo "tabella intera"
}
walk ripara "$work/r" check_repair ripara RICHIEDENTI.DAT
expected_rc=0

# ---- Commands that write through the engine's transactions: genera-demo, importa-comuni and
# importa-trasmissioni. Killed anywhere, the reopened folder holds its rows of before or those an
# uninterrupted run leaves, never a part of them. genera-demo draws its rows at random, so its two
# states are told apart by the number of rows of each table; the imports by the rows themselves.
rows_of() { local o; o="$(info_of "$1")" || return 1; echo "$o" | grep -v ':'; }
contents_of() {
  rows_of "$1" || return 1
  local t
  for t in DENUNCE RICHIESTE RICHIEDENTI COMUNI PROVVEDIMENTI; do
    sqlite3 "$1/dati/$t.DAT" "SELECT * FROM $t ORDER BY rowid" | md5sum
  done
}
check_state() {
  local now; now="$($state_of "$1")" || { echo "info non riesce"; return 1; }
  if [ "$now" = "$before_state" ]; then echo prima
  elif [ "$now" = "$after_state" ]; then echo dopo
  else echo "righe di due momenti: $(echo $now)"; return 1; fi
}
walk_engine() { # OPERATION STATE_FUNCTION TEMPLATE ARGS...
  local op="$1" template="$3"; state_of="$2"; shift 3
  before_state="$($state_of "$template")" || { echo "$op: info non riesce prima" >&2; exit 1; }
  rm -rf "$work/after"; cp -a "$template" "$work/after"
  "$cli" --root "$work/after" "${@//@RUN@/$work/after}" >/dev/null 2>&1 || { echo "$op non riuscito" >&2; exit 1; }
  after_state="$($state_of "$work/after")"
  [ "$before_state" != "$after_state" ] || { echo "$op non cambia nulla" >&2; exit 1; }
  walk "$op" "$template" check_state "$@"
}
walk_engine genera-demo rows_of "$work/old" genera-demo --richiedenti 30 --richieste 10 --anno 2021

# A list with one municipality more than the delivered one.
{ cat "$resources/comuni.csv"; printf 'Z999;COMUNE DI PROVA;RM;00100;1\n'; } > "$work/comuni.csv"
walk_engine importa-comuni contents_of "$work/old" importa-comuni "$work/comuni.csv"

# The transmission file of another folder's communication 1 of 2019, which the old folder lacks.
rm -rf "$work/t"; cp -a "$work/new" "$work/t"
printf '[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=VIA ROMA 1\r\nCAP=00100\r\nCITTA=ROMA\r\nPROVINCIA=RM\r\nCODICEFISCALE=80001234568\r\nBELFIORE=H501\r\n' > "$work/t/TARVIDO.INI"
"$cli" --root "$work/t" crea-file 2019 1 --continua >/dev/null 2>&1 || { echo "crea-file non riuscito" >&2; exit 1; }
cp "$work/t/Trasmissioni/TARVIDO_2019_1.txt" "$work/trasmissione.txt"
walk_engine importa-trasmissioni contents_of "$work/old" importa-trasmissioni "$work/trasmissione.txt"

# ---- esporta-richiedenti: a list already there stays as it was or is replaced by the whole export.
rm -rf "$work/e"; cp -a "$work/old" "$work/e"
echo VECCHIO > "$work/e/ELENCO.CSV"
cp "$work/e/ELENCO.CSV" "$work/elenco-vecchio.csv"
"$cli" --root "$work/old" esporta-richiedenti "$work/elenco-intero.csv" >/dev/null 2>&1 || { echo "esporta-richiedenti non riuscito" >&2; exit 1; }
check_export() {
  if cmp -s "$1/ELENCO.CSV" "$work/elenco-vecchio.csv"; then echo "elenco vecchio"
  elif cmp -s "$1/ELENCO.CSV" "$work/elenco-intero.csv"; then echo "elenco nuovo"
  else echo "elenco né vecchio né intero"; return 1; fi
}
walk esporta-richiedenti "$work/e" check_export esporta-richiedenti "@RUN@/ELENCO.CSV"

grep -v totale "$report" | cut -f1,4 | sort | uniq -c >&2
grep totale "$report" >&2
[ "$failures" -eq 0 ] || { echo "$failures controlli falliti" >&2; exit 1; }
echo "Tutti i punti di uccisione lasciano uno stato intero." >&2
