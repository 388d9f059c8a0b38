#!/usr/bin/env bash
# Printouts to PDF as fresh processes, with their time and peak memory (/usr/bin/time):
# - stampa-comunicazione of 10,000 and 100,000 requests, each against groff -t -ms | ps2pdf making a
#   table of the same rows (the heading repeated on each page), alternately, three times; medians;
# - stampa-richiedenti of a 1,000,000-applicant register, once.
set -euo pipefail
. "$ROOT/bench/lib.sh"

# Runs a command and sets ms, kb and cpu: milliseconds, peak KB and CPU milliseconds (the CPU time
# tells what a busy machine's elapsed time hides). A command that fails stops the benchmark with its
# error: a reference that did not run must never be printed as measured.
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/time.err" || {
    echo "Misura non riuscita: $*" >&2; cat "$WORK/time.err" >&2; exit 1; }
  read -r ms kb cpu < <(tail -1 "$WORK/time.txt" | awk '{printf "%d %d %d\n", $1 * 1000, $2, ($3 + $4) * 1000}')
}
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# The communication's rows as a tbl table, in the printout's order and columns.
tbl_input() {
  local db="$1/dati" progressivo="$2" out="$3"
  {
    printf '.nr PS 8\n.nr VS 10\n.nr LL 7i\n.LP\n.B "Comunicazione n. %s / 2018"\n.TS H\nexpand tab(;);\nrB lB lB lB lB lB lB\nr l l l l l l.\n' "$progressivo"
    printf 'N.;Richiedente;Cod. fiscale / P. IVA;Cod.;Numero;Data inizio;Data fine\n_\n.TH\n'
    sqlite3 -separator ';' :memory: <<SQL
ATTACH '$db/RICHIEDENTI.DAT' AS RICHIEDENTI;
ATTACH '$db/RICHIESTE.DAT' AS RICHIESTE;
ATTACH '$db/DENUNCE.DAT' AS DENUNCE;
SELECT row_number() OVER (ORDER BY Q.ID_RICHIESTA),
       CASE WHEN P.TIPO_RICHIEDENTE = 'P' THEN P.PERS_COGNOME || ' ' || P.PERS_NOME ELSE P.DENOMINAZIONE END,
       P.PERS_CF, Q.CODICE, Q.NUMERO, strftime('%d/%m/%Y', Q.DATA_INIZIO), strftime('%d/%m/%Y', Q.DATA_FINE)
  FROM RICHIESTE Q LEFT JOIN RICHIEDENTI P ON P.ID_RICHIEDENTE = Q.ID_RICHIEDENTE
  WHERE Q.ID_DENUNCIA = (SELECT ID_DENUNCIA FROM DENUNCE WHERE ANNO = 2018 AND PROGRESSIVO = $progressivo)
  ORDER BY Q.ID_RICHIESTA;
SQL
    printf '.TE\n'
  } > "$out"
}

declare -A ours_ms
for n in 10000 100000; do
  dir="$(demo_folder "$n" "$n")"
  progressivo=$(sqlite3 "$dir/dati/DENUNCE.DAT" "SELECT PROGRESSIVO FROM DENUNCE WHERE ANNO = 2018 ORDER BY ID_DENUNCIA DESC LIMIT 1")
  tbl="$WORK/comunicazione-$n.tr"
  tbl_input "$dir" "$progressivo" "$tbl"
  ours=(); peaks=(); groff=(); ourcpu=(); groffcpu=()
  for i in 1 2 3; do
    QT_QPA_PLATFORM=offscreen measure "$dir/tarvido-cli" --root "$dir" stampa-comunicazione 2018 "$progressivo" --pdf "$WORK/c-$n.pdf"
    ours+=("$ms"); peaks+=("$kb"); ourcpu+=("$cpu")
    measure bash -o pipefail -c "groff -k -t -ms -Tps '$tbl' | ps2pdf - '$WORK/g-$n.pdf'"
    groff+=("$ms"); groffcpu+=("$cpu")
  done
  pages=$(pdfinfo "$WORK/c-$n.pdf" | awk '/^Pages:/{print $2}')
  gpages=$(pdfinfo "$WORK/g-$n.pdf" | awk '/^Pages:/{print $2}')
  pdftotext "$WORK/c-$n.pdf" "$WORK/c-$n.txt"
  # The reference must have printed the same rows: its last page holds the last request's number.
  pdftotext "$WORK/g-$n.pdf" "$WORK/g-$n.txt"
  grep -qw "$n" "$WORK/g-$n.txt" || { echo "groff non ha stampato la riga $n: riferimento non valido" >&2; exit 1; }
  grep -q "Pagina $pages di $pages" "$WORK/c-$n.txt" || { echo "manca \"Pagina $pages di $pages\"" >&2; exit 1; }
  mo=$(median "${ours[@]}"); mg=$(median "${groff[@]}"); co=$(median "${ourcpu[@]}"); cg=$(median "${groffcpu[@]}"); peak=$(( $(printf '%s\n' "${peaks[@]}" | sort -n | tail -1) / 1024 ))
  ours_ms[$n]=$mo
  size="$(dotted "$n") richieste"
  printf 'stampa-comunicazione --pdf rispetto a groff -t | ps2pdf\t%s\t%s ms, CPU %s ms, %s pagine (groff %s ms, CPU %s ms, %s pagine)\t<= 2 x groff\t%s\n' \
    "$size" "$mo" "$co" "$pages" "$mg" "$cg" "$gpages" "$(awk -v a="$mo" -v b="$mg" 'BEGIN{printf "%.2f", a/b}')"
  if [ "$n" -eq 100000 ]; then
    printf 'stampa-comunicazione --pdf: tempo\t%s\t%s ms\t< 20000 ms\t%s\n' "$size" "$mo" "$(awk -v a="$mo" 'BEGIN{printf "%.2f", a/20000}')"
    printf 'stampa-comunicazione --pdf: memoria di picco\t%s\t%s MB\t< 300 MB\t%s\n' "$size" "$peak" "$(awk -v a="$peak" 'BEGIN{printf "%.2f", a/300}')"
  fi
done
printf 'stampa-comunicazione --pdf: 100.000 / 10.000 richieste\t10.000 e 100.000 richieste\t%s ms / %s ms\t<= 11\t%s\n' \
  "${ours_ms[100000]}" "${ours_ms[10000]}" "$(awk -v a="${ours_ms[100000]}" -v b="${ours_ms[10000]}" 'BEGIN{printf "%.2f", a/b}')"

dir="$(demo_folder 1000000 1000000)"
QT_QPA_PLATFORM=offscreen measure "$dir/tarvido-cli" --root "$dir" stampa-richiedenti --pdf "$WORK/r.pdf"
pages=$(pdfinfo "$WORK/r.pdf" | awk '/^Pages:/{print $2}')
rm -f "$WORK/r.pdf" "$WORK"/c-*.pdf "$WORK"/c-*.txt "$WORK"/g-*.pdf "$WORK"/g-*.txt
printf 'stampa-richiedenti --pdf: tempo, %s pagine\t1.000.000 richiedenti\t%s ms (CPU %s ms)\t-\t\n' "$pages" "$ms" "$cpu"
printf 'stampa-richiedenti --pdf: memoria di picco\t1.000.000 richiedenti\t%s MB\t< 500 MB\t%s\n' "$((kb / 1024))" "$(awk -v a="$((kb / 1024))" 'BEGIN{printf "%.2f", a/500}')"
