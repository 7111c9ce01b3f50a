#!/bin/sh
# check-exports.sh LIBRARY ENTRY: the library's dynamic symbol table defines
# exactly one symbol, ENTRY; it takes no elementary function from the system's
# maths library (the modules use common/elementary's, the same bits on every
# platform; sqrt, fabs, floor and ceil are exact and may come from libm); and
# its static state is zero-filled storage, not initialised data that every
# copy of the file carries (a module's matrices run to megabytes).
set -eu
defined=$(nm -D --defined-only "$1" | awk '{print $NF}')
if [ "$defined" != "$2" ]; then
  echo "$1 exports:"; echo "$defined"; echo "expected only $2"
  exit 1
fi
maths=$(nm -D --undefined-only "$1" | awk '{print $NF}' | sed 's/@.*//' |
  grep -xE '(sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|exp|exp2|expm1|log|log10|log1p|log2|pow|hypot|cbrt|fmod|sincos)[fl]?' || true)
if [ -n "$maths" ]; then
  echo "$1 takes maths functions from the system library:"; echo "$maths"
  exit 1
fi
# (AddressSanitizer's own globals fill .data; a sanitized build is not looked at.)
nm -D --undefined-only "$1" | grep -q __asan_init && exit 0
data=$(size -A "$1" | awk '$1 == ".data" { print $2 }')
if [ "${data:-0}" -gt 262144 ]; then
  echo "$1 holds $data bytes of initialised data; its static state should start zero-filled"
  exit 1
fi
