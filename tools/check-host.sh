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
# csv of a FIFO or a directory: refused at once with what it is, no waiting.
mkfifo fifo.xls
for sheet in fifo.xls demo; do
  rc=0
  timeout 60 "$q" csv "$sheet" >csv.log 2>&1 || rc=$?
  if [ "$rc" != 1 ] || ! grep -q "^$sheet: not a regular file (a " csv.log; then
    echo "csv of $sheet: status $rc"; cat csv.log; status=1
  fi
done
# csv: the header in UTF-8, numbers as they stand.
"$q" csv demo/motorstage/OUT_M.xls -o csv-full.txt && head -2 csv-full.txt >csv.txt
if [ "$(head -1 csv.txt)" != $'時間(s),変位(mm),制御電流(A),速度(mm/s)\r' ] ||
   [ "$(sed -n 2p csv.txt)" != $'0.000000,1.000000,0.000000,0.000000\r' ]; then
  echo "csv of the motorstage sheet:"; cat -A csv.txt; status=1
fi
exit $status
