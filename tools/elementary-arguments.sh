#!/bin/bash
# elementary-arguments.sh [BUILD] [COUNT]: the elementary functions on the
# arguments the example runs feed them. Relinks every module library of
# BUILD (default build, already built) with each call of quenzary::sin,
# cos, ... logged (ld --wrap), runs every example sheet and mode through
# it, and checks the distinct arguments against MPFR with
# elementary_accuracy (COUNT random arguments per function besides, default 0).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

functions="sin:3sinEd cos:3cosEd tan:3tanEd atan:4atanEd asin:4asinEd acos:4acosEd exp:3expEd log:3logEd log10:5log10Ed"
{
  echo '#include <cstdio>'
  echo '#include <cstdlib>'
  echo 'static FILE* Log() { static FILE* f = std::fopen(std::getenv("QUENZARY_ELEMENTARY_LOG"), "a"); return f; }'
  for f in $functions; do
    name=${f%%:*} sym=_ZN8quenzary${f#*:}
    echo "extern \"C\" double __real_$sym(double);"
    echo "extern \"C\" double __wrap_$sym(double x) { std::fprintf(Log(), \"$name %a\\n\", x); return __real_$sym(x); }"
  done
  for f in pow:3powEdd hypot:5hypotEdd; do
    name=${f%%:*} sym=_ZN8quenzary${f#*:}
    echo "extern \"C\" double __real_$sym(double, double);"
    echo "extern \"C\" double __wrap_$sym(double x, double y) { std::fprintf(Log(), \"$name %a %a\\n\", x, y); return __real_$sym(x, y); }"
  done
  sym=_ZN8quenzary6sincosEdPdS0_
  echo "extern \"C\" void __real_$sym(double, double*, double*);"
  echo "extern \"C\" void __wrap_$sym(double x, double* s, double* c) { std::fprintf(Log(), \"sincos %a\\n\", x); __real_$sym(x, s, c); }"
} >"$work/wrap.cc"
c++ -O2 -fPIC -c "$work/wrap.cc" -o "$work/wrap.o"
wraps=""
for f in $functions pow:3powEdd hypot:5hypotEdd sincos:6sincosEdPdS0_; do wraps="$wraps -Wl,--wrap=_ZN8quenzary${f#*:}"; done

examples=$build/share/quenzary/examples
cases=(
  "platebend main1 - platebend.txt" "screwstage main2_1 - screwstage.txt" "motorstage main2_2 - motorstage.txt"
  "twomassstage main2_3 - twomassstage.txt" "proximity main3 - proximity.txt" "projection main4 - projection.txt"
  "lensdesign main5 1 lensdesign.txt" "lensdesign main5 2 lensdesign-curvature.txt lensdesign-rays.txt"
  "lensdesign main5 3 lensdesign-spacing.txt lensdesign-rays.txt"
)
for c in "${cases[@]}"; do
  read -r module entry mode sheet sheet2 <<<"$c"
  [ "$mode" = - ] && mode=""
  lib=$work/lib$module.so
  if [ ! -e "$lib" ]; then
    objects=$(ls "$build/$( [ -d "$build/$module" ] && echo "$module" || echo stages)/CMakeFiles/$module.dir/"*.o)
    c++ -shared -fPIC -o "$lib" $objects "$work/wrap.o" $wraps "$build/archive/lib${module}_core.a" \
      $( [ -e "$build/archive/libstages_common.a" ] && echo "$build/archive/libstages_common.a") \
      "$build/archive/libquenzary_common.a"
  fi
  dir=$work/run/$module$mode
  mkdir -p "$dir"
  cp "$examples/$sheet" "$dir/IN_FM.txt"
  [ -n "${sheet2:-}" ] && cp "$examples/$sheet2" "$dir/IN_FM2.txt"
  (cd "$dir" && QUENZARY_DIR=$dir QUENZARY_ELEMENTARY_LOG=$work/calls.txt \
     "$build/bin/quenzary_entry_driver" "$lib" "$entry" $mode >/dev/null)
done
echo "calls logged: $(wc -l <"$work/calls.txt"); distinct: $(sort -u "$work/calls.txt" | tee "$work/distinct.txt" | wc -l)"
cut -d' ' -f1 "$work/distinct.txt" | sort | uniq -c | tr '\n' ' '; echo
"$build/bin/elementary_accuracy" "$count" "$work/distinct.txt"
