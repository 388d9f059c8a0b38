#!/usr/bin/env bash
# verifica-file and importa-trasmissioni of a 1,000,000-record transmission file (header, 999,998 details
# and trailer: the layout allows at most 999,999 details) over a generated register of 200,000 applicants,
# against the commands that make the same data: crea-file writing the file,
# genera-demo generating the register, and awk reading every line (the floor of reading the file).
# One run each; peak memory from /usr/bin/time -v.
set -euo pipefail
. "$ROOT/bench/lib.sh"
N=200000
M=999998
settings=$'[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA DEL CAMPIDOGLIO 1\r\nCAP=00186\r\nCITTA=ROMA\r\nPROVINCIA=RM\r\nCODICEFISCALE=02438750586\r\nBELFIORE=H501\r\n'
fresh() {
  rm -rf "$1"; mkdir -p "$1"
  "$BUILD/tarvido-mkdata" "$1/dati" "$ROOT/resources" >/dev/null
  printf '%s' "$settings" > "$1/TARVIDO.INI"
}
peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
cli() { QT_QPA_PLATFORM=offscreen "$BUILD/tarvido-cli" "$@"; }

office="$WORK/check-office"; fresh "$office"
t0=$(now_ms)
cli --root "$office" genera-demo --richiedenti $N --richieste $M --anno 2018 >/dev/null
t1=$(now_ms)
cli --root "$office" crea-file 2018 1 --continua >/dev/null 2>&1
t2=$(now_ms)
file="$office/Trasmissioni/TARVIDO_2018_1.txt"
lines=$(wc -l < "$file")
[ "$lines" -eq $((M + 2)) ] || { echo "file di $lines righe invece di $((M + 2))" >&2; exit 1; }
LC_ALL=C awk 'length($0) != 201' "$file" >/dev/null
t3=$(now_ms)
/usr/bin/time -v -o "$WORK/verifica.time" env QT_QPA_PLATFORM=offscreen "$BUILD/tarvido-cli" --root "$office" verifica-file "$file" >"$WORK/verifica.out"
t4=$(now_ms)
newcomer="$WORK/check-newcomer"; fresh "$newcomer"
t5=$(now_ms)
/usr/bin/time -v -o "$WORK/importa.time" env QT_QPA_PLATFORM=offscreen "$BUILD/tarvido-cli" --root "$newcomer" importa-trasmissioni "$file" >"$WORK/importa.out"
t6=$(now_ms)
grep -q "Richieste importate: $M" "$WORK/importa.out" || { cat "$WORK/importa.out" >&2; exit 1; }

gen=$((t1 - t0)); crea=$((t2 - t1)); awkms=$((t3 - t2)); ver=$((t4 - t3)); imp=$((t6 - t5))
size="$N richiedenti, $((M + 2)) record ($M richieste)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
printf 'verifica-file rispetto a crea-file\t%s\t%s ms (crea-file %s ms)\t<= 0.5 x crea-file\t%s\n' "$size" "$ver" "$crea" "$(ratio $ver $crea)"
printf 'verifica-file rispetto a awk (lettura del file)\t%s\t%s ms (awk %s ms)\t<= 20 x awk\t%s\n' "$size" "$ver" "$awkms" "$(ratio $ver $awkms)"
printf 'importa-trasmissioni rispetto a genera-demo\t%s\t%s ms (genera-demo %s ms)\t<= 2 x genera-demo\t%s\n' "$size" "$imp" "$gen" "$(ratio $imp $gen)"
printf 'verifica-file memoria di picco\t%s\t%s kB\t< 300000 kB\t%s\n' "$size" "$(peak_kb "$WORK/verifica.time")" "$(ratio "$(peak_kb "$WORK/verifica.time")" 300000)"
printf 'importa-trasmissioni memoria di picco\t%s\t%s kB\t< 300000 kB\t%s\n' "$size" "$(peak_kb "$WORK/importa.time")" "$(ratio "$(peak_kb "$WORK/importa.time")" 300000)"
rm -rf "$office" "$newcomer"
