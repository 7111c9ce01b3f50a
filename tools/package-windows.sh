#!/bin/bash
# Builds the Windows DLLs and writes dist/quenzary-windows-x86.zip and
# dist/quenzary-windows-x64.zip: the seven DLLs, the example sheets and a
# short README for spreadsheet macros (the section "The zip's README" of
# docs/windows.md, between its ```text fence and the closing one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build-windows.sh" >/dev/null
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$root/dist"
for pair in x86:win32 x64:win64; do
  name=quenzary-windows-${pair%%:*}
  dir=$stage/$name
  mkdir -p "$dir/examples"
  cp "$root/build-${pair#*:}"/bin/*.dll "$dir/"
  for sheet in "$root"/*/examples/*.txt; do
    [ "$(basename "$sheet")" = CMakeLists.txt ] || cp "$sheet" "$dir/examples/"
  done
  sed -n "/^## The zip's README/,\$p" "$root/docs/windows.md" | sed -n '/^```text$/,/^```$/{/^```/d;p}' |
    sed 's/$/\r/' >"$dir/README.txt"
  [ -s "$dir/README.txt" ] || { echo "docs/windows.md: no README section for the zip" >&2; exit 1; }
  rm -f "$root/dist/$name.zip"
  (cd "$stage" && python3 -m zipfile -c "$root/dist/$name.zip" "$name")
  echo "dist/$name.zip"
done
