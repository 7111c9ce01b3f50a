#!/bin/bash
# Runs every fuzzing harness of BUILD_DIR (default build-fuzz) on its seed
# corpus: the example sheets and fuzz/corpus/<harness>/.
#   tools/run-fuzz.sh [BUILD_DIR] [RUNS]        (the test command: RUNS=3000)
#   tools/run-fuzz.sh build-fuzz long           (10 minutes per harness)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
runs=${2:-3000}
limit=(-runs="$runs")
[ "$runs" = long ] && limit=(-max_total_time=600)
status=0
for harness in "$root/$build"/bin/*_fuzz; do
  name=$(basename "$harness" _fuzz)
  work=$(mktemp -d)
  cp "$root/$build"/share/quenzary/examples/*.txt "$work"/ 2>/dev/null || true
  [ -d "$root/fuzz/corpus/$name" ] && cp "$root/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $name (${limit[*]})"
  if ! (cd "$work" && "$harness" "${limit[@]}" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
          -print_final_stats=0 "$work" >"$work/log" 2>&1); then
    echo "$name: failure"; tail -40 "$work/log"; status=1
  fi
  rm -rf "$work"
done
exit $status
