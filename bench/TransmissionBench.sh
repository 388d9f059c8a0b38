#!/usr/bin/env bash
# "Crea file" of one communication with 100,000 and with 999,000 requests over a 100,000-applicant register
# (the codice fiscale check of the whole register included), against the sqlite3 command-line program
# reading the same rows: the natural persons with their municipality, then the requests with their
# applicants and municipalities. Both run as fresh processes, alternately, three times; medians. The ratio
# is of the wall-clock times; the CPU times' ratio is given beside them.
set -euo pipefail
. "$ROOT/bench/lib.sh"
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

measure() {
  local applicants="$1" requests="$2"
  local dir db progressivo sql ours=() theirs=() ours_cpu=() theirs_cpu=() t="$WORK/time" wall cpu lines mo mt oc tc
  dir="$(demo_folder "$applicants" "$requests")"
  db="$dir/dati"
  progressivo=$(sqlite3 "$db/DENUNCE.DAT" "SELECT PROGRESSIVO FROM DENUNCE WHERE ANNO = 2018 ORDER BY ID_DENUNCIA DESC LIMIT 1")
  # The public body's data must pass the checks; nothing else is kept in this folder's settings.
  printf '[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA DEL MUNICIPIO 1\r\nCAP=00185\r\nCITTA=PROVA\r\nPROVINCIA=RM\r\nCODICEFISCALE=00123456782\r\nBELFIORE=H501\r\n' > "$dir/TARVIDO.INI"
  sql="$WORK/transmission-rows-$requests.sql"
  cat > "$sql" <<SQL
ATTACH '$db/RICHIEDENTI.DAT' AS RICHIEDENTI;
ATTACH '$db/COMUNI.DAT' AS COMUNI;
ATTACH '$db/RICHIESTE.DAT' AS RICHIESTE;
ATTACH '$db/DENUNCE.DAT' AS DENUNCE;
SELECT R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, R.PERS_CF, C.CODICE
  FROM RICHIEDENTI R JOIN COMUNI C ON (R.ID_COMUNE = C.ID) WHERE (R.TIPO_RICHIEDENTE = 'P');
SELECT Q.CODICE, Q.NUMERO, Q.DATA_INIZIO, Q.DATA_FINE, R.ID_RICHIEDENTE, R.TIPO_RICHIEDENTE, R.PERS_CF,
       R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, R.DENOMINAZIONE, C.ID, C.NOME, C.PROV
  FROM RICHIESTE Q
  LEFT JOIN RICHIEDENTI R ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE
  LEFT JOIN COMUNI C ON C.ID = CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE ELSE R.ID_COMUNE END
  WHERE Q.ID_DENUNCIA = (SELECT ID_DENUNCIA FROM DENUNCE WHERE ANNO = 2018 AND PROGRESSIVO = $progressivo)
  ORDER BY Q.ID_RICHIESTA;
SQL
  for i in 1 2 3; do
    QT_QPA_PLATFORM=offscreen timed "$t" "$dir/tarvido-cli" --root "$dir" crea-file 2018 "$progressivo" --continua >/dev/null 2>&1
    read -r wall cpu < "$t"; ours+=("$wall"); ours_cpu+=("$cpu")
    timed "$t" sqlite3 :memory: < "$sql" >/dev/null
    read -r wall cpu < "$t"; theirs+=("$wall"); theirs_cpu+=("$cpu")
  done
  lines=$(wc -l < "$dir/Trasmissioni/TARVIDO_2018_${progressivo}.txt")
  [ "$lines" -eq $((requests + 2)) ] || { echo "file di $lines righe invece di $((requests + 2))" >&2; exit 1; }
  mo=$(median "${ours[@]}"); mt=$(median "${theirs[@]}"); oc=$(median "${ours_cpu[@]}"); tc=$(median "${theirs_cpu[@]}")
  printf 'crea-file (controllo dei codici fiscali incluso) rispetto a sqlite3\t%s richiedenti, %s richieste\t%s ms (sqlite3 %s ms; CPU %s ms, sqlite3 %s ms: %s x)\t<= 1.3 x sqlite3\t%s\n' \
    "$(dotted "$applicants")" "$(dotted "$requests")" "$mo" "$mt" "$oc" "$tc" "$(awk -v a="$oc" -v b="$tc" 'BEGIN{printf "%.2f", a/b}')" \
    "$(awk -v a="$mo" -v b="$mt" 'BEGIN{printf "%.2f", a/b}')"
}

measure 100000 100000
measure 100000 999000
