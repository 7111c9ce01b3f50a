# check-common.sh, sourced by the check scripts: `fail` says what failed
# and marks the run failed (the script ends with `exit $status`), and each
# script works in a directory of its own:
#   fresh_dir DIR  DIR emptied and entered;
#   temp_dir       a new directory $tmp, removed when the script ends.
status=0
fail() { echo "FAIL: $*"; status=1; }
fresh_dir() {
  rm -rf "$1"
  mkdir -p "$1"
  cd "$1" || exit 1
}
temp_dir() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}
