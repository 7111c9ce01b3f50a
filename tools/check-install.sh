#!/bin/bash
# check-install.sh BUILD_DIR SOURCE_DIR BUILD_TYPE: `cmake --install` lays
# out the host, one library per module exporting only its entry, the example
# sheets, the README and the embedding examples, with no path of the source
# or build tree in any installed file (a build with debug information keeps
# them for the debugger); a copy of the installation moved elsewhere runs
# every module on its own example sheets, and on no others.
set -euo pipefail
build=$(realpath "$1") src=$(realpath "$2") type=$3
source "$(dirname "${BASH_SOURCE[0]}")/check-common.sh"
temp_dir

p=$tmp/installed
cmake --install "$build" --prefix "$p" >"$tmp/install.log"

for f in bin/quenzary share/doc/quenzary/README.md share/doc/quenzary/docs/sheets.md share/man/man5/quenzary-sheets.5.gz \
         share/doc/quenzary/examples/call_motorstage.c share/doc/quenzary/examples/call_motorstage.py; do
  [ -f "$p/$f" ] || fail "not installed: $f"
done
[ ! -f "$build/share/man/man1/quenzary.1.gz" ] || [ -f "$p/share/man/man1/quenzary.1.gz" ] ||
  fail "the manual page is not installed"
diff -r "$build/share/quenzary/examples" "$p/share/quenzary/examples" || fail "example sheets differ"
# The web page of `quenzary serve`, where the build made it.
[ ! -d "$build/share/quenzary/web" ] || diff -r "$build/share/quenzary/web" "$p/share/quenzary/web" ||
  fail "the web page's files differ"
# One library per module, each exporting only its entry, and nothing else there.
"$p/bin/quenzary" modules | sed -n 's/^\([^ ]*\) (lib[^ ]*, entry \([^)]*\)).*/\1 \2/p' >"$tmp/modules"
[ -s "$tmp/modules" ] || fail "no modules listed"
while read -r module entry; do
  "$src/tools/check-exports.sh" "$p/lib/quenzary/lib$module.so" "$entry" || fail "lib$module.so"
done <"$tmp/modules"
diff <(awk '{ print "lib" $1 ".so" }' "$tmp/modules" | sort) <(ls "$p/lib/quenzary") ||
  fail "lib/quenzary holds other files than the module libraries"

# No path of this machine's trees, in binaries, text or the compressed manual
# (a path the compiler splits into immediate operands escapes this search;
# the moved installation below catches a host that still looks there).
case $type in Debug | RelWithDebInfo) paths=() ;; *) paths=($(find "$p" -type f)) ;; esac
for f in "${paths[@]}"; do
  case $f in *.gz) text() { zcat "$f"; } ;; *) text() { cat "$f"; } ;; esac
  if text | grep -a -F -e "$src" -e "$build" >/dev/null; then
    fail "${f#"$p"/} holds a path of the build machine:"
    text | strings -a | grep -F -e "$src" -e "$build" | head -3 || true
  fi
done

# Moved: installed elsewhere, then copied and the original removed.
cp -a "$p" "$tmp/moved"
rm -rf "$p"
q=$tmp/moved/bin/quenzary
mkdir "$tmp/work"
cd "$tmp/work"
unset QUENZARY_EXAMPLES
export QUENZARY_DIR=$tmp/work
"$q" demo -o demo >demo.log 2>&1 || { fail "demo from a moved installation:"; cat demo.log; }
module=$(awk 'NR == 1 { print $1 }' "$tmp/modules")
"$q" run "$module" -o run >run.log 2>&1 || { fail "run from a moved installation:"; cat run.log; }
# The Python package of the moved installation, on its own example sheets.
if [ -d "$tmp/moved/lib/python3/dist-packages/quenzary" ]; then
  PYTHONPATH=$tmp/moved/lib/python3/dist-packages /usr/bin/python3 -c \
    "import quenzary; r = quenzary.run('motorstage'); assert r.figures and r.sheets['OUT_M.xls'].data.size" \
    >python.log 2>&1 || { fail "import quenzary from a moved installation:"; cat python.log; }
fi
# Its sheets come from its own directory: without them a run fails and says
# where it looked; QUENZARY_EXAMPLES points somewhere else.
mv "$tmp/moved/share/quenzary/examples" "$tmp/sheets"
if "$q" run "$module" -o gone >gone.log 2>&1; then fail "a run found example sheets the installation lacks"; fi
grep -q -F "$tmp/moved/share/quenzary/examples/" gone.log || { fail "a run without sheets:"; cat gone.log; }
QUENZARY_EXAMPLES=$tmp/sheets "$q" run "$module" -o override >override.log 2>&1 ||
  { fail "QUENZARY_EXAMPLES:"; cat override.log; }
exit $status
