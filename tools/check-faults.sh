#!/bin/bash
# check-faults.sh DRIVER LIBRARY ENTRY fixed|cwd EXAMPLE [MODE]
# Feeds a module library the faults a real installation meets and checks
# the defined refusal: a non-zero return, one line on stderr, and no result
# sheet (neither half-written, nor stale, nor a temporary file) left behind.
set -uo pipefail
driver=$1 library=$2 entry=$3 where=$4 example=$5 mode=${6:-}
tools=$(cd "$(dirname "$0")" && pwd)
status=0
# Memory stays bounded by the sheet geometry, whatever the sheet: limit the
# address space (not under AddressSanitizer, which reserves terabytes).
memory=4000000
ldd "$driver" | grep libasan >/dev/null && memory=unlimited  # grep reads all: no SIGPIPE under pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the entry in a fresh directory prepared by the function named $1;
# $2 is "refuse" or "any"; a refusal must say $3 when it is given.
attempt() {
  local fault=$1 expect=$2 says=${3:-}
  local dir=$scratch/$fault
  rm -rf "$dir"; mkdir -p "$dir/work"
  export QUENZARY_DIR=$dir/work
  cd "$dir/work"
  echo stale >OUT_M.xls
  "$fault" "$dir/work"
  # A run that waits (on a FIFO, a device) is a failure, not a hang of the test.
  (trap '' XFSZ; ulimit -v $memory; [ "$fault" = full_disk ] && ulimit -f 8
   exec timeout 60 "$driver" "$library" "$entry" $mode) 2>"$dir/stderr" >/dev/null
  local rc=$?
  [ "$rc" = 124 ] && echo "$fault: the run hung"
  echo "$fault: status $rc $(head -c 200 "$dir/stderr")"
  cd "$scratch"
  local leftovers
  leftovers=$(ls "$dir/work" | grep -v -E '^(IN_FM.*|OUT_M[RI]?\.xls)$' || true)
  if [ "$rc" -gt 1 ]; then
    echo "$fault: crashed (status $rc)"; cat "$dir/stderr"; status=1; return
  fi
  [ -n "$leftovers" ] && { echo "$fault: left behind: $leftovers"; status=1; }
  if [ "$rc" = 1 ]; then
    [ "$(wc -l <"$dir/stderr")" = 1 ] || { echo "$fault: refusal without exactly one line:"; cat "$dir/stderr"; status=1; }
    ls "$dir"/work/OUT_M*.xls >/dev/null 2>&1 && { echo "$fault: refused but a result sheet remains"; status=1; }
    [ -z "$says" ] || grep -F -- "$says" "$dir/stderr" >/dev/null || { echo "$fault: the refusal does not say '$says'"; status=1; }
  elif [ "$expect" = refuse ]; then
    echo "$fault: was not refused"; status=1
  fi
}

missing_sheet() { :; }
sheet_is_directory() { mkdir "$1/IN_FM.txt"; }
sheet_is_fifo() { mkfifo "$1/IN_FM.txt"; }
sheet_is_device() { ln -s /dev/null "$1/IN_FM.txt"; }
garbage() { head -c 65536 /dev/urandom >"$1/IN_FM.txt"; }
million_lines() { yes $'1\t2\t3' | head -n 1000000 >"$1/IN_FM.txt"; }
huge_cell() { head -c 100000 /dev/zero | tr '\0' 7 >"$1/IN_FM.txt"; }
full_disk() {
  cp "$example" "$1/IN_FM.txt"
  # The result sheet may be smaller than the limit: make it large by
  # writing many lines where the module allows it; otherwise this case
  # just runs.
  :
}

if [ "$where" = fixed ]; then
  # A fixed directory that does not exist.
  export QUENZARY_DIR=$scratch/no-such-directory
  cd "$scratch"
  "$driver" "$library" "$entry" $mode 2>"$scratch/stderr" >/dev/null
  rc=$?
  [ "$rc" = 1 ] && [ "$(wc -l <"$scratch/stderr")" = 1 ] || { echo "missing fixed directory: status $rc"; cat "$scratch/stderr"; status=1; }
fi
attempt missing_sheet refuse
attempt sheet_is_directory refuse "IN_FM.txt: not a regular file (a directory)"
attempt sheet_is_fifo refuse "IN_FM.txt: not a regular file (a FIFO)"
attempt sheet_is_device refuse "IN_FM.txt: not a regular file (a character device)"
attempt huge_cell refuse
attempt garbage any
attempt million_lines any
attempt full_disk any

# The example as a spreadsheet may also save it, with lines ending in CR
# alone and every cell in double quotes, gives the very sheets of the example.
run_in() {
  rm -rf "$1" && mkdir -p "$1" && cp "$2" "$1/IN_FM.txt"
  (cd "$1" && QUENZARY_DIR=$1 "$driver" "$library" "$entry" $mode >/dev/null)
}
awk 'BEGIN { FS = OFS = "\t" }
     { sub(/\r$/, ""); for (i = 1; i <= NF; i++) { gsub(/"/, "\"\"", $i); $i = "\"" $i "\"" } printf "%s\r", $0 }' \
  "$example" >"$scratch/quoted-cr.txt"
if run_in "$scratch/plain" "$example" && run_in "$scratch/quoted" "$scratch/quoted-cr.txt"; then
  for sheet in "$scratch"/plain/OUT_M*.xls; do
    cmp -s "$sheet" "$scratch/quoted/${sheet##*/}" || { echo "quoted cells, CR line ends: ${sheet##*/} differs"; status=1; }
  done
else
  echo "quoted cells, CR line ends: the run failed"; status=1
fi

# A refusal reported into a pipe whose reader has gone (a log reader that
# exited): still status 1, not a death by SIGPIPE, and the stale sheet goes.
dir=$scratch/closed_stderr
mkdir -p "$dir" && cd "$dir"
export QUENZARY_DIR=$dir
printf '%0300d\n' 0 | tr 0 '#' >IN_FM.txt  # one line of garbage, longer than any cell
echo stale >OUT_M.xls
"$tools/closed_stderr.py" "$driver" "$library" "$entry" $mode >/dev/null
rc=$?
[ "$rc" = 1 ] || { echo "refusal into a closed pipe: status $rc"; status=1; }
ls OUT_M*.xls >/dev/null 2>&1 && { echo "refusal into a closed pipe left a result sheet"; status=1; }
exit $status
