#!/usr/bin/env bash
# "Crea file" of a communication of 100,000 requests in a 1,000,000-applicant, 1,000,000-request register on
# a local PostgreSQL server (the codice fiscale check of the whole register included), against psql
# copying out the same rows: the natural persons with their municipality, then the requests with their
# applicants and municipalities. Both run as fresh processes, alternately, three times; medians.
set -euo pipefail
. "$ROOT/bench/lib.sh"
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

applicants=1000000 requests=1000000 file=100000
server_demo_folder "$applicants" "$requests" "$file"
dir="$SERVER_DEMO"
progressivo=$(psql -At "$BENCH_DB" -c "SELECT PROGRESSIVO FROM DENUNCE WHERE ANNO = 2019 ORDER BY ID_DENUNCIA DESC LIMIT 1")
# The public body's data must pass the checks.
printf '[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=%s\r\n[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA DEL MUNICIPIO 1\r\nCAP=00185\r\nCITTA=PROVA\r\nPROVINCIA=RM\r\nCODICEFISCALE=00123456782\r\nBELFIORE=H501\r\n' \
  "$BENCH_DB" > "$dir/TARVIDO.INI"
persons="SELECT R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, R.PERS_CF, C.CODICE
  FROM RICHIEDENTI R JOIN COMUNI C ON (R.ID_COMUNE = C.ID) WHERE (R.TIPO_RICHIEDENTE = 'P') ORDER BY R.ID_RICHIEDENTE"
rows="SELECT Q.CODICE, Q.NUMERO, Q.DATA_INIZIO, Q.DATA_FINE, R.ID_RICHIEDENTE, R.TIPO_RICHIEDENTE, R.PERS_CF,
       R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, R.DENOMINAZIONE, C.ID, C.NOME, C.PROV
  FROM RICHIESTE Q
  LEFT JOIN RICHIEDENTI R ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE
  LEFT JOIN COMUNI C ON C.ID = CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE ELSE R.ID_COMUNE END
  WHERE Q.ID_DENUNCIA = (SELECT ID_DENUNCIA FROM DENUNCE WHERE ANNO = 2019 AND PROGRESSIVO = $progressivo)
  ORDER BY Q.ID_RICHIESTA"
ours=(); theirs=()
for i in 1 2 3; do
  t0=$(now_ms)
  QT_QPA_PLATFORM=offscreen "$dir/tarvido-cli" --root "$dir" crea-file 2019 "$progressivo" --continua >/dev/null 2>&1
  t1=$(now_ms)
  psql -q "$BENCH_DB" -c "COPY ($persons) TO STDOUT" -c "COPY ($rows) TO STDOUT" >/dev/null
  t2=$(now_ms)
  ours+=($((t1 - t0))); theirs+=($((t2 - t1)))
done
lines=$(wc -l < "$dir/Trasmissioni/TARVIDO_2019_${progressivo}.txt")
[ "$lines" -eq $((file + 2)) ] || { echo "file di $lines righe invece di $((file + 2))" >&2; exit 1; }
mo=$(median "${ours[@]}"); mt=$(median "${theirs[@]}")
printf 'crea-file sul server (controllo dei codici fiscali incluso) rispetto a psql COPY\t%s richiedenti, %s richieste, file di %s\t%s ms (psql %s ms)\t<= 2 x psql\t%s\n' \
  "$(dotted "$applicants")" "$(dotted "$requests")" "$(dotted "$file")" "$mo" "$mt" "$(awk -v a="$mo" -v b="$mt" 'BEGIN{printf "%.2f", a/b}')"
