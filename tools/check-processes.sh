#!/bin/bash
# check-processes.sh DRIVER LIBRARY ENTRY EXAMPLE NAME VALUE [MODE]
# Two processes with their own QUENZARY_DIR and working directory run the
# same library at the same time, on different sheets; each must write
# exactly the sheets it writes when it runs alone.
set -euo pipefail
driver=$1 library=$2 entry=$3 example=$4 name=$5 value=$6 mode=${7:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for who in a b; do
  mkdir -p "$scratch/$who/solo" "$scratch/$who/together"
  # The second process's sheet has another value of the parameter NAME (the
  # example is its module's template: the name in column A, the value in C).
  if [ "$who" = a ]; then
    cp "$example" "$scratch/$who/sheet.txt"
  else
    awk -F'\t' -v OFS='\t' -v name="$name" -v value="$value" '$1 == name { $3 = value "\r"; found = 1 } { print }
      END { exit !found }' "$example" >"$scratch/$who/sheet.txt" || { echo "$example: no parameter $name"; exit 1; }
  fi
  for d in solo together; do cp "$scratch/$who/sheet.txt" "$scratch/$who/$d/IN_FM.txt"; done
done
run() { (cd "$1" && QUENZARY_DIR=$1 "$driver" "$library" "$entry" $mode >/dev/null); }
for who in a b; do run "$scratch/$who/solo"; done
cmp -s "$scratch/a/solo/OUT_M.xls" "$scratch/b/solo/OUT_M.xls" && { echo "the two sheets give the same results"; exit 1; }
for round in 1 2 3; do
  run "$scratch/a/together" & pa=$!
  run "$scratch/b/together" & pb=$!
  wait $pa; wait $pb
  for who in a b; do
    for sheet in "$scratch/$who"/solo/OUT_M*.xls; do
      cmp -s "$sheet" "$scratch/$who/together/$(basename "$sheet")" || { echo "$who: $(basename "$sheet") differs"; exit 1; }
    done
  done
done
