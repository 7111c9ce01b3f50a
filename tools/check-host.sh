#!/bin/bash
# check-host.sh QUENZARY DIR: every module, in every mode, runs from the host
# on its example sheet, passes its own check, has a template, and draws its
# plots; csv turns its sheets into UTF-8; the demo's example sweeps run whole.
set -euo pipefail
q=$1
dir=$2
tools=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
"$q" demo -o demo >demo.log 2>&1 || { cat demo.log; exit 1; }
status=0
while read -r module mode; do
  args=()
  leaf=$module
  if [ "$mode" != "-" ]; then args=(--mode "$mode"); leaf=$module-mode$mode; fi
  "$q" template "$module" "${args[@]}" >template.txt
  if ! "$q" check "$module" template.txt "${args[@]}" >check.log; then
    echo "check refuses the template of $leaf:"; cat check.log; status=1
  fi
  if grep -q warning check.log; then echo "warnings on the example of $leaf:"; cat check.log; status=1; fi
  [ -f "demo/$leaf/quenzary-run.txt" ] || { echo "no run of $leaf"; status=1; }
  if command -v gnuplot >/dev/null; then
    ls demo/"$leaf"/*.png >/dev/null 2>&1 || { echo "no plot of $leaf"; status=1; }
  fi
  for sheet in demo/"$leaf"/*.xls; do
    "$q" csv "$sheet" | iconv -f UTF-8 -t UTF-8 >/dev/null || { echo "csv of $sheet is not UTF-8"; status=1; }
  done
done < <("$q" modules | awk '
  /^[^ ]/ { if (name != "" && !modes) print name, "-"; name = $1; modes = 0; next }
  /^  mode / { sub(":", "", $2); print name, $2; modes = 1 }
  END { if (name != "" && !modes) print name, "-" }')

# The example sweeps of the demo: every case ran, and each has its maps.
sweeps=0
for sweep in demo/sweep-*; do
  [ -d "$sweep" ] || continue
  sweeps=$((sweeps + 1))
  if [ ! -f "$sweep/sweep.csv" ] || grep -q ',\(pending\|failed\),' "$sweep/sweep.csv"; then
    echo "demo sweep $sweep is not complete"; status=1
  fi
  if command -v gnuplot >/dev/null; then
    ls "$sweep"/map_*.png >/dev/null 2>&1 || { echo "no map of $sweep"; status=1; }
  fi
done
[ "$sweeps" -ge 2 ] || { echo "the demo ran $sweeps example sweeps"; status=1; }

# --progress-file: the share done, 1 once the run has succeeded.
if ! "$q" run platebend -o progress --progress-file progress.txt >/dev/null || [ "$(cat progress.txt)" != 1.000000 ]; then
  echo "run --progress-file: $(cat progress.txt)"; status=1
fi
# One it cannot write is named, and the run goes on.
if ! "$q" run platebend -o progress --progress-file no-dir/progress.txt >/dev/null 2>progress.log ||
   ! grep -q "^no-dir/progress.txt: cannot write the progress there: No such file or directory$" progress.log; then
  echo "run --progress-file into no directory:"; cat progress.log; status=1
fi

# A refused sheet: check names the cell and fails; run fails and leaves no sheet.
"$q" template motorstage | sed 's/^\(P\t[^\t]*\t\)10/\10/' >refused.txt
if "$q" check motorstage refused.txt >check.log || ! grep -q "C15: P: print interval is 0" check.log; then
  echo "check does not refuse a print interval of 0:"; cat check.log; status=1
fi
mkdir -p refused && echo stale >refused/OUT_M.xls
if "$q" run motorstage refused.txt -o refused 2>run.log || [ -e refused/OUT_M.xls ] || [ "$(wc -l <run.log)" != 1 ]; then
  echo "run of a refused sheet:"; cat run.log; ls refused; status=1
fi
# The same refusal reported into a pipe whose reader has gone: status 1, not
# a death by SIGPIPE, and the stale sheet removed all the same.
mkdir -p refused-pipe && echo stale >refused-pipe/OUT_M.xls
rc=0
"$tools/closed_stderr.py" "$q" run motorstage refused.txt -o refused-pipe >/dev/null || rc=$?
if [ "$rc" != 1 ] || [ -e refused-pipe/OUT_M.xls ]; then
  echo "run of a refused sheet into a closed pipe: status $rc"; ls refused-pipe; status=1
fi
# Warnings into a pipe whose reader has gone: the run goes on and replaces the stale sheet.
"$q" template motorstage | sed 's/^\(N\t[^\t]*\t\)\([0-9]*\)/\1\2.5/' >warned.txt
mkdir -p warned-pipe && echo stale >warned-pipe/OUT_M.xls
rc=0
"$tools/closed_stderr.py" "$q" run motorstage warned.txt -o warned-pipe >/dev/null || rc=$?
if [ "$rc" != 0 ] || [ "$(head -c 5 warned-pipe/OUT_M.xls)" = stale ]; then
  echo "run with warnings into a closed pipe: status $rc"; status=1
fi
# -o a symbolic link to nothing: said so.
ln -sfn /nonexistent/out dangling
if "$q" run motorstage -o dangling 2>run.log || ! grep -q "dangling: a symbolic link to /nonexistent/out, which does not exist" run.log; then
  echo "run -o a dangling link:"; cat run.log; status=1
fi
# csv of a FIFO or a directory: refused at once with what it is, no waiting.
mkfifo fifo.xls
for sheet in fifo.xls demo; do
  rc=0
  timeout 60 "$q" csv "$sheet" >csv.log 2>&1 || rc=$?
  if [ "$rc" != 1 ] || ! grep -q "^$sheet: not a regular file (a " csv.log; then
    echo "csv of $sheet: status $rc"; cat csv.log; status=1
  fi
done
# Number formats that read as another number than the cell says: check
# warns at the cell, quoting it decoded and escaped; a unit stays silent.
# set_cell FILE ROW COLUMN TEXT: the cell (counted from 1) holds TEXT, given
# with Python escapes.
set_cell() {
  python3 -c 'import sys
path, row, column, text = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lines = open(path, "rb").read().split(b"\r\n")
cells = lines[row - 1].split(b"\t")
cells[column - 1] = text.encode("utf-8").decode("unicode_escape").encode("latin-1")
lines[row - 1] = b"\t".join(cells)
open(path, "wb").write(b"\r\n".join(lines))' "$@"
}
"$q" template platebend >platebend.txt
"$q" template projection >projection.txt
while IFS='|' read -r module row column text expected; do
  cp "$module.txt" numbers.txt
  set_cell numbers.txt "$row" "$column" "$text"
  "$q" check "$module" numbers.txt >check.log 2>&1 || true
  if ! grep -qF -- "$expected" check.log || grep -q $'\x1b' check.log; then
    echo "check of '$text' in row $row of $module: expected '$expected':"; cat -A check.log; status=1
  fi
done <<'EOF'
platebend|5|3|0,22|numbers.txt: C5: nu: "0,22" reads as 0 — a decimal comma? [warning]
platebend|4|3|370,000|C4: E: "370,000" reads as 370 — a thousands separator? [warning]
platebend|10|3|5.0E+01|C10: N: "5.0E+01" reads as 5 — an exponent in a whole-number cell? [warning]
platebend|10|3|2.5|C10: N: "2.5" reads as 2 — a decimal point in a whole-number cell? [warning]
platebend|6|3|8\x00|C6: t: "8\x00" reads as 8 — a NUL byte
platebend|8|3|15\x1b[2J|C8: a: "15\x1b[2J" reads as 15
platebend|9|3|\x8e\x9e\x8a\xd4|C9: b: "時間" holds no number; reads as 0 [warning]
platebend|6|3|8 mm|numbers.txt: no problems for platebend
platebend|9|3|150mm|numbers.txt: no problems for platebend
projection|16|4|-45,5|D16: x1: "-45,5" reads as -45 — a decimal comma? [warning]
EOF
# run prints the same warnings on stderr, then runs; --strict refuses the
# sheet instead: status 1, nothing run, no result sheet left.
cp platebend.txt comma.txt && set_cell comma.txt 5 3 '0,22'
if ! "$q" run platebend comma.txt -o warned >run.out 2>run.log || [ ! -s warned/OUT_M.xls ] ||
   ! grep -qF 'comma.txt: C5: nu: "0,22" reads as 0 — a decimal comma? [warning]' run.log; then
  echo "run of a sheet with a decimal comma:"; cat run.log; status=1
fi
mkdir -p strict && echo stale >strict/OUT_M.xls
rc=0
"$q" run platebend comma.txt -o strict --strict >run.out 2>run.log || rc=$?
if [ "$rc" != 1 ] || [ -e strict/OUT_M.xls ] || [ -s run.out ] || [ "$(wc -l <run.log)" != 2 ] ||
   ! grep -qF '"0,22" reads as 0' run.log || [ "$(tail -1 run.log)" != "comma.txt: 1 warning and --strict: not run" ]; then
  echo "run --strict of a sheet with a warning: status $rc"; cat run.log; ls strict; status=1
fi
# A refusal in a directory that may not be written says that the earlier
# result sheet is still there (as root: without the capabilities that
# override file permissions).
mkdir -p readonly && echo stale >readonly/OUT_M.xls && chmod 555 readonly
unprivileged=()
[ "$(id -u)" = 0 ] && unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search,-fowner)
rc=0
"${unprivileged[@]}" "$q" run motorstage refused.txt -o readonly 2>run.log || rc=$?
chmod 755 readonly
if [ "$rc" != 1 ] || [ "$(wc -l <run.log)" != 1 ] ||
   ! grep -q "; the result sheet readonly/OUT_M.xls of an earlier run could not be removed: Permission denied$" run.log; then
  echo "refusal in a read-only directory: status $rc"; cat run.log; status=1
fi

# plot: a directory that does not exist is named as such; results without a
# finite value say so, and leave no picture, whole or partial.
rc=0
"$q" plot no-such-dir 2>plot.log || rc=$?
if [ "$rc" != 1 ] || [ "$(cat plot.log)" != "no-such-dir: no such directory" ]; then
  echo "plot of a missing directory: status $rc"; cat plot.log; status=1
fi
if command -v gnuplot >/dev/null; then
  # Without the kept parameter sheet: the loop's pictures need no result.
  mkdir -p nan && cp demo/motorstage/* nan/ && rm -f nan/IN_FM.txt nan/motorstage-*
  awk 'BEGIN { FS = OFS = "\t" } NR > 1 { for (i = 1; i <= NF; i++) $i = "nan" } { print }' \
    demo/motorstage/OUT_M.xls >nan/OUT_M.xls
  rc=0
  "$q" plot nan 2>plot.log || rc=$?
  if [ "$rc" != 1 ] || ls nan/*.png nan/*.tmp* >/dev/null 2>&1 || [ "$(cat plot.log)" != \
     "nan/motorstage.png: not drawn: no finite value to plot (the result sheets hold not-a-number or infinite values where this picture needs numbers)" ]; then
    echo "plot of results without a finite value: status $rc"; cat plot.log; ls nan; status=1
  fi
fi

# csv refuses what is not a result sheet, saying why.
printf 'a,b\r\n1,2\r\n' >table.csv
printf '\x8e\x9e\x8a\xd4\t1\r\n2\t\x1b[2J\r\n' >control.xls
printf '\xef\xbc\xa1\xef\xbc\xa1\t1\r\n' >utf8.xls
: >empty.xls
while IFS='|' read -r sheet expected; do
  rc=0
  "$q" csv "$sheet" >csv.out 2>csv.log || rc=$?
  if [ "$expected" = ok ]; then [ "$rc" = 0 ] && [ ! -s csv.log ]; else [ "$rc" = 1 ] && [ ! -s csv.out ] &&
    [ "$(cat csv.log)" = "$sheet: not a result sheet: $expected" ]; fi ||
    { echo "csv of $sheet: status $rc"; cat csv.log; status=1; }
done <<EOF
$q|a control byte 0x7f in line 1: a binary file?
table.csv|no line holds a tab, where a sheet's cells are tab-separated
control.xls|a control byte 0x1b in line 2: a binary file?
utf8.xls|line 1 is not Shift-JIS text
empty.xls|ok
demo/projection/OUT_MR.xls|ok
EOF

# csv: the header in UTF-8, numbers as they stand.
"$q" csv demo/motorstage/OUT_M.xls -o csv-full.txt && head -2 csv-full.txt >csv.txt
if [ "$(head -1 csv.txt)" != $'時間(s),変位(mm),制御電流(A),速度(mm/s)\r' ] ||
   [ "$(sed -n 2p csv.txt)" != $'0.000000,1.000000,0.000000,0.000000\r' ]; then
  echo "csv of the motorstage sheet:"; cat -A csv.txt; status=1
fi
exit $status
