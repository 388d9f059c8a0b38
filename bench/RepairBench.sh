#!/usr/bin/env bash
# `tarvido-cli ripara` of a 1,000,000-applicant RICHIEDENTI.DAT with 10 of its leaf pages overwritten,
# against the `sqlite3` program dumping the undamaged file (`.dump` to /dev/null), side by side.
# Median of three runs each; the target is at most twice the reference tool's time. The ratio is of the CPU
# times (user + system), steadier on a shared machine; the wall-clock times are given beside them (the
# repair's include making its file durable, which the dump to /dev/null has no counterpart of).
set -euo pipefail
. "$ROOT/bench/lib.sh"
dir="$(demo_folder 1000000 1000000)"
src="$dir/dati/RICHIEDENTI.DAT"
work="$WORK/repair-bench"
rm -rf "$work"
mkdir -p "$work/dati"
cp "$BUILD/tarvido-cli" "$work/"
mb=$(( $(stat -c %s "$src") / 1048576 ))
rows=$(sqlite3 "$src" "SELECT count(*) FROM RICHIEDENTI")
# Ten leaf pages of the table, spread over it.
mapfile -t pages < <(sqlite3 "$src" "SELECT pageno FROM dbstat WHERE name = 'RICHIEDENTI' AND pagetype = 'leaf' ORDER BY pageno" |
  awk '{ p[NR] = $1 } END { for (i = 0; i < 10; i++) print p[int(NR * i / 10) + 7] }')
page_size=$(sqlite3 "$src" "PRAGMA page_size")

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ours=(); ref=(); ours_cpu=(); ref_cpu=(); out=""; t="$work/time"
for i in 1 2 3; do
  rm -f "$work/dati/"*
  cp "$src" "$work/dati/RICHIEDENTI.DAT"
  for p in "${pages[@]}"; do
    dd if=/dev/urandom of="$work/dati/RICHIEDENTI.DAT" bs="$page_size" seek=$((p - 1)) count=1 conv=notrunc status=none
  done
  sync
  out=$(QT_QPA_PLATFORM=offscreen timed "$t" "$work/tarvido-cli" --root "$work" ripara RICHIEDENTI.DAT 2>/dev/null || true)
  read -r wall cpu < "$t"; ours+=("$wall"); ours_cpu+=("$cpu")
  timed "$t" sqlite3 "$src" .dump >/dev/null
  read -r wall cpu < "$t"; ref+=("$wall"); ref_cpu+=("$cpu")
done
# The repair must have rebuilt the table from its readable rows.
echo "$out" | grep -q '^Tabella RICHIEDENTI.DAT: Riparata.$' || { echo "riparazione non riuscita: $out" >&2; exit 1; }
recovered=$(echo "$out" | sed -n 's/^Righe recuperate: \(.*\)\.$/\1/p')
o=$(median "${ours[@]}"); r=$(median "${ref[@]}"); oc=$(median "${ours_cpu[@]}"); rc=$(median "${ref_cpu[@]}")
printf 'riparazione (ripara) con 10 pagine danneggiate rispetto a sqlite3 .dump, CPU\t%s richiedenti (RICHIEDENTI.DAT %s MB)\tCPU %s ms (sqlite3 %s ms; tempo reale %s ms, sqlite3 %s ms: %s x; %s righe recuperate)\t<= 2 x sqlite3\t%s\n' \
  "$(dotted "$rows")" "$mb" "$oc" "$rc" "$o" "$r" "$(awk -v a="$o" -v b="$r" 'BEGIN{printf "%.2f", a/b}')" "$recovered" \
  "$(awk -v a="$oc" -v b="$rc" 'BEGIN{printf "%.2f", a/b}')"
rm -rf "$work"
