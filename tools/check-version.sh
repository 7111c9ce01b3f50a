#!/bin/bash
# check-version.sh QUENZARY SOURCE_DIR VERSION: --version names VERSION and,
# for a build from a git checkout, the commit it is at; a run records that
# line beside its result sheets, and plot still finds the module in the
# record. The commit comes from the source tree's own checkout only.
set -euo pipefail
q=$(realpath "$1") src=$(realpath "$2") version=$3
source "$(dirname "${BASH_SOURCE[0]}")/check-common.sh"
temp_dir

line=$("$q" --version)
if [[ $line =~ ^quenzary\ ([^ ]+)(\ \(commit\ ([0-9a-f]{12})(,\ modified)?\))?$ ]]; then
  said_version=${BASH_REMATCH[1]} said_commit=${BASH_REMATCH[3]}
  [ "$said_version" = "$version" ] || fail "--version says $said_version, the project is $version"
  if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$src" && pwd -P)" ]; then
    head=$(git -C "$src" rev-parse --short=12 HEAD)
    [ "$said_commit" = "$head" ] || fail "--version says '$line'; the source tree is at $head"
  fi
else
  fail "--version: '$line'"
fi

cd "$tmp"
module=$("$q" modules | awk 'NR == 1 { print $1 }')
"$q" run "$module" -o run >/dev/null
[ "$(sed -n 2p run/quenzary-run.txt)" = "$line" ] || { fail "run record:"; cat run/quenzary-run.txt; }
if command -v gnuplot >/dev/null && ! "$q" plot run >plot.log 2>&1; then
  fail "plot does not read the run record:"; cat plot.log
fi

# The commit the build writes into the host, for: a checkout; the same with
# a tracked file changed; a tree unpacked inside another checkout; a tree
# without git; and a commit given by whoever builds a tarball.
git init -q repo && mkdir repo/sub plain && echo a >repo/a && git -C repo add a &&
  git -C repo -c user.name=t -c user.email=t@t commit -qm a
head=$(git -C repo rev-parse --short=12 HEAD)
info() {
  local dir=$1 commit=${2:-}
  cmake -DSOURCE_DIR="$dir" -DOUTPUT=info.cc -DVERSION=9.8.7 -DCOMMIT="$commit" -P "$src/cmake/build-info.cmake"
  grep -o 'kCommit\[\] = "[^"]*"\|kModified = [a-z]*' info.cc | tr '\n' ' '
}
expect() {
  local got
  got=$(info "$1" "${3:-}")
  [ "$got" = "$2" ] || fail "build info of $1 ${3:-}: '$got', expected '$2'"
}
expect repo "kCommit[] = \"$head\" kModified = false "
echo b >>repo/a
expect repo "kCommit[] = \"$head\" kModified = true "
expect repo/sub 'kCommit[] = "" kModified = false '
expect plain 'kCommit[] = "" kModified = false '
expect plain 'kCommit[] = "1a2b3c" kModified = false ' 1a2b3c
exit $status
