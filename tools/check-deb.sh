#!/bin/bash
# check-deb.sh DEB BUILD_DIR: the package's fields; its files are exactly what
# `cmake --install` lays out, under /usr; its Depends names the package of
# every shared library its binaries load. Then it is installed with dpkg, the
# host runs from /usr, a library is called from Python as the README shows,
# and the package is removed again whatever the outcome. A quenzary package
# installed before is left alone (the check refuses); concurrent checks take
# turns.
set -euo pipefail
deb=$(realpath "$1") build=$(realpath "$2")
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
status=0
fail() { echo "$*"; status=1; }

# dpkg refuses while apt-get holds its lock; wait as apt-get does with
# -o DPkg::Lock::Timeout=900.
dpkg_waiting() {
  local deadline=$((SECONDS + 900)) out
  until out=$(dpkg "$@" 2>&1); do
    if grep -q locked <<<"$out" && [ $SECONDS -lt $deadline ]; then sleep 5; continue; fi
    echo "$out" >&2
    return 1
  done
}
installed=0
cleanup() {
  if [ $installed = 1 ] && ! dpkg_waiting --purge quenzary; then echo "could not remove the package quenzary" >&2; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Fields.
field() { dpkg-deb -f "$deb" "$1"; }
version=$("$build/bin/quenzary" --version | awk '{ print $2 }')
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "quenzary_${version}_$arch.deb" ] || fail "package file ${deb##*/}"
[ "$(field Package)/$(field Version)/$(field Architecture)" = "quenzary/$version/$arch" ] ||
  fail "package $(field Package) $(field Version) $(field Architecture)"
for recommended in gnuplot-nox fonts-ipafont-gothic; do
  grep -q -w -- "$recommended" <<<"$(field Recommends)" || fail "Recommends lacks $recommended: $(field Recommends)"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Installed-Size)" ] || fail "no Maintainer or Installed-Size"
[ "$(field Description | wc -l)" -ge 3 ] || fail "no long description: $(field Description)"
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I fails"

# Files: those of `cmake --install`, moved under /usr.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort >"$tmp/packaged"
(cd "$tmp/prefix" && find . -type f | sed 's|^\./||' | sort) >"$tmp/layout"
diff "$tmp/layout" "$tmp/packaged" || fail "the package's files differ from an installation's"
grep -q -x share/man/man1/quenzary.1.gz "$tmp/packaged" || fail "no manual page"
grep -q -x share/man/man5/quenzary-sheets.5.gz "$tmp/packaged" || fail "no manual page of the sheets"

# Depends: the package of every library a packaged binary needs.
dpkg-deb -x "$deb" "$tmp/data"
for soname in $(find "$tmp/data" -type f -perm -u+x -o -type f -name '*.so' | xargs objdump -p |
                awk '$1 == "NEEDED" { print $2 }' | sort -u); do
  path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found { print $NF; found = 1 }')
  # dpkg knows a file under one name: the loader's or, across a merged /usr, the real one.
  package=$({ dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null | awk -F: 'NR == 1 { print $1 }' || true)
  [ -n "$package" ] || { fail "$soname: no package provides it"; continue; }
  grep -q -w -- "$package" <<<"$(field Depends)" || fail "Depends lacks $package (for $soname): $(field Depends)"
done

# Installed, one check at a time.
exec 9>/run/lock/quenzary-check-deb.lock
flock -w 1800 9 || { echo "another check holds the package for 30 minutes"; exit 1; }
state=$(dpkg-query -W -f='${db:Status-Status}' quenzary 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
  echo "the package quenzary is on this machine ($state); this check would replace and remove it:"
  echo "remove it first (dpkg --purge quenzary)"
  exit 1
fi
installed=1
dpkg_waiting -i "$deb" || fail "dpkg -i failed"
[ "$(/usr/bin/quenzary --version)" = "$("$build/bin/quenzary" --version)" ] ||
  fail "installed: $(/usr/bin/quenzary --version)"
mkdir "$tmp/work"
(cd "$tmp/work" && env -u QUENZARY_EXAMPLES QUENZARY_DIR="$tmp/work" /usr/bin/quenzary demo -o demo >demo.log 2>&1) ||
  { fail "quenzary demo from /usr:"; cat "$tmp/work/demo.log"; }
"$src/tools/check-embed.sh" python /usr/share/doc/quenzary/examples/call_motorstage.py \
  /usr/lib/quenzary/libmotorstage.so /usr/share/quenzary/examples/motorstage.txt >/dev/null ||
  fail "the Python example on the installed library"
# The Python package, for the system's python3, as docs/python.md shows it.
(cd "$tmp/work" && env -u PYTHONPATH -u QUENZARY_EXAMPLES /usr/bin/python3 -c \
  "import quenzary; print(quenzary.run('motorstage').figures)" >python.log 2>&1 &&
  grep -q settling_time python.log) || { fail "import quenzary from /usr:"; cat "$tmp/work/python.log"; }
dpkg -L quenzary >"$tmp/listed"

installed=0
# Purged, not only removed: the libraries' ldconfig calls would keep it listed.
dpkg_waiting --purge quenzary || fail "dpkg --purge failed"
state=$(dpkg-query -W -f='${db:Status-Status}' quenzary 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "after dpkg --purge the package is $state"
while read -r f; do
  [ ! -f "$f" ] || fail "$f remains after dpkg --purge"
done <"$tmp/listed"
exit $status
