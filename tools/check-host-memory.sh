#!/bin/bash
# check-host-memory.sh QUENZARY DIR: the host reads a result sheet back in
# memory that does not grow with it. A stage run prints 2·10^6 lines (about
# 80 MB of sheet); its key figures (run) and the CSV of the sheet (csv) must
# fit in an address space far smaller than the sheet, as the run itself does.
set -euo pipefail
q=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
"$q" template motorstage | awk -F'\t' -v OFS='\t' '$1 == "N" { $3 = "2000000" } $1 == "P" { $3 = "1" } { print }' >big.txt
# Not under AddressSanitizer, which reserves terabytes of address space.
limit=60000
ldd "$q" | grep libasan >/dev/null && limit=unlimited  # grep reads all: no SIGPIPE under pipefail
status=0
(ulimit -v $limit; "$q" run motorstage big.txt -o big >run.log 2>&1) || { echo "run failed:"; cat run.log; status=1; }
size=$(stat -c %s big/OUT_M.xls 2>/dev/null || echo 0)
[ "$size" -gt 60000000 ] || { echo "the sheet is only $size bytes"; status=1; }
grep -q settling_time run.log || { echo "no key figures:"; cat run.log; status=1; }
(ulimit -v $limit; "$q" csv big/OUT_M.xls | tail -1 >csv-tail.txt) || { echo "csv failed"; status=1; }
[ "$(cat csv-tail.txt)" = "$(tail -1 big/OUT_M.xls | tr '\t' ',')" ] || { echo "csv ends differently:"; cat -A csv-tail.txt; status=1; }
rm -rf big big.txt
exit $status
