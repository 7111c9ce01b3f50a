#!/bin/sh
# check-exports.sh LIBRARY ENTRY: the library's dynamic symbol table defines
# exactly one symbol, ENTRY.
set -eu
defined=$(nm -D --defined-only "$1" | awk '{print $NF}')
if [ "$defined" != "$2" ]; then
  echo "$1 exports:"; echo "$defined"; echo "expected only $2"
  exit 1
fi
