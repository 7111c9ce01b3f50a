#!/bin/bash
# check-embed.sh c|python PROGRAM LIBRARY SHEET: the README's examples of
# another host calling a module library leave its result sheet in the fixed
# directory.
set -euo pipefail
kind=$1 program=$2 library=$3 sheet=$4
export QUENZARY_DIR=$(mktemp -d)
trap 'rm -rf "$QUENZARY_DIR"' EXIT
cp "$sheet" "$QUENZARY_DIR/IN_FM.txt"
case $kind in
  c) "$program" "$library" ;;
  python) python3 "$program" "$library" ;;
esac
head -c 8 "$QUENZARY_DIR/OUT_M.xls" | cmp -s - <(printf '\x8e\x9e\x8a\xd4(s)\t') || { echo "no result sheet"; exit 1; }
