#!/bin/bash
# check-interrupts.sh DRIVER LIBRARY ENTRY EXAMPLE NAME_N NAME_P
# A long run of a stage library ended by a signal while it writes its
# result sheet (SIGINT, SIGTERM, SIGKILL, and SIGXFSZ from a file-size
# limit) leaves the sheet of the earlier run as it was and nothing beside
# it: no temporary file. NAME_N and NAME_P name the step count and the
# print interval (the example is its module's template: names in column A,
# values in column C).
set -uo pipefail
set -m  # each run in its own process group, with SIGINT at its default action
driver=$1 library=$2 entry=$3 example=$4 nameN=$5 nameP=$6
scratch=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
status=0

# The example with 10^9 steps, every one of them printed: far more than the
# run gets to write before it is stopped.
awk -F'\t' -v OFS='\t' -v n="$nameN" -v p="$nameP" \
  '$1 == n { $3 = "1000000000\r"; found++ } $1 == p { $3 = "1\r"; found++ } { print } END { exit found != 2 }' \
  "$example" >"$scratch/long.txt" || { echo "$example: no parameters $nameN and $nameP"; exit 1; }

# Prepares DIR with the long sheet and the sheet of an earlier run.
prepare() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$scratch/long.txt" "$1/IN_FM.txt"
  echo "earlier run" >"$1/OUT_M.xls"
}

# Whether DIR holds exactly the sheet and the untouched earlier result.
untouched() {
  local dir=$1 what=$2
  local files
  files=$(ls -A "$dir" | tr '\n' ' ')
  if [ "$files" != "IN_FM.txt OUT_M.xls " ] || [ "$(cat "$dir/OUT_M.xls")" != "earlier run" ]; then
    echo "$what: the directory holds: $files"
    status=1
  fi
}

for signal in INT TERM KILL; do
  dir=$scratch/$signal
  prepare "$dir"
  (cd "$dir" && QUENZARY_DIR=$dir exec "$driver" "$library" "$entry") >/dev/null 2>&1 &
  pid=$!
  # Wait until the run has its result sheet open and some of it written.
  written=
  for _ in $(seq 300); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -F -- "-> $dir/" | grep -v -F "$dir/IN_FM.txt" >/dev/null; then
      written=yes
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$written" ] && sleep 0.5
  kill -"$signal" "$pid" 2>/dev/null
  wait "$pid"
  rc=$?
  pid=
  [ -n "$written" ] || { echo "SIG$signal: the run never had its result sheet open (status $rc)"; status=1; continue; }
  [ "$rc" = $((128 + $(kill -l "$signal"))) ] || { echo "SIG$signal: status $rc"; status=1; }
  untouched "$dir" "SIG$signal"
done

# A file-size limit: the run dies of SIGXFSZ when the sheet reaches it.
dir=$scratch/XFSZ
prepare "$dir"
(cd "$dir" && ulimit -f 1024 && QUENZARY_DIR=$dir exec "$driver" "$library" "$entry") >/dev/null 2>&1
rc=$?
[ "$rc" = $((128 + $(kill -l XFSZ))) ] || { echo "SIGXFSZ: status $rc"; status=1; }
untouched "$dir" SIGXFSZ
exit $status
