#!/bin/bash
# test-windows.sh [LINUX_BUILD]: builds the Windows DLLs (tools/build-windows.sh),
# checks their exports and imports, proves statically that no x87 arithmetic
# but the C runtime's allowed number conversion is in them, and runs them
# under Wine against the Linux build in LINUX_BUILD (default build, already
# built): every example sheet and generated variants of them (20 random ones
# per module and mode), each result sheet byte-identical to Linux's, on
# 32-bit also with the caller's x87 precision set to 53 and to 24 bits, and
# the examples with the caller's SSE and x87 units set to round toward zero
# and trap; the project's elementary
# functions with their exact bits; a caller in a decimal-comma locale,
# and the refusals of a missing fixed directory, a missing sheet, a result
# sheet held open by another program and a full disk.
#
# Wine runs in a scratch prefix that this script creates and removes; the
# wineserver it starts, and with it every Wine process of that prefix, is
# stopped on the way out whatever the outcome. 32-bit Wine needs a kernel
# that runs 32-bit programs: where it cannot, the 32-bit DLLs get the
# static checks only, and the script says so.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
examples=$linux/share/quenzary/examples
status=0
fail() { echo "FAIL: $*"; status=1; }

"$root/tools/install-packages.sh" wine wine64 python3 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix

work=$(mktemp -d)
server_pid=""
boot_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null
    kill $boot_pid "$server_pid" 2>/dev/null
    wait $boot_pid "$server_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP  # through the EXIT trap

# --- Which Wine can run here -------------------------------------------------
# A 32-bit ELF program that exits with 0 where the kernel runs 32-bit code.
python3 -c '
import struct, sys
code = bytes([0x31, 0xdb, 0xb8, 1, 0, 0, 0, 0xcd, 0x80])  # exit(0)
header = b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0x08048054, 52, 0, 0, 52, 32, 1, 0, 0, 0)
program = struct.pack("<8I", 1, 0, 0x08048000, 0x08048000, 84 + len(code), 84 + len(code), 5, 0x1000)
open(sys.argv[1], "wb").write(header + program + code)' "$work/i386-probe"
chmod +x "$work/i386-probe"
arches=(win64)
if "$work/i386-probe" 2>/dev/null; then
  # i386 packages only here: wine32 brings 64-bit packages to its versions.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo dpkg --add-architecture i386
  fi
  "$root/tools/install-packages.sh" wine32:i386
  arches=(win32 win64)
else
  echo "  32-bit Wine: this kernel does not run 32-bit programs; the 32-bit DLLs were checked statically only"
fi

# The scratch Wine prefix, made while the DLLs build.
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -f -p &
server_pid=$!
timeout 300 /usr/lib/wine/wine64 wineboot -i >"$work/wineboot.log" 2>&1 &
boot_pid=$!

"$root/tools/build-windows.sh" >/dev/null || { echo "FAIL: the Windows build"; exit 1; }
for arch in win32 win64; do  # a test program, outside the default Windows build
  cmake --build "$root/build-$arch" --target elementary_bits >/dev/null || fail "building elementary_bits for $arch"
done
echo "  Windows DLLs built after ${SECONDS}s"

# The modules and their example cases, as the host lists them (module, entry,
# mode or 0, example, second example or -): "module:entry" once per module,
# "module entry mode sheet [sheet2]" per mode, mode - for an entry without one.
modules=()
cases=()
while IFS=$'\t' read -r module entry mode example example2; do
  [[ " ${modules[*]} " == *" $module:$entry "* ]] || modules+=("$module:$entry")
  [ "$mode" = 0 ] && mode=-
  [ "$example2" = - ] && example2=
  cases+=("$module $entry $mode $example${example2:+ $example2}")
done < <("$linux/bin/quenzary" modules --list)
[ ${#modules[@]} -gt 0 ] || { echo "FAIL: $linux/bin/quenzary modules --list lists no module"; exit 1; }

# --- Exports, imports, calling convention ------------------------------------
# One export, at ordinal 1, named ENTRY; only system DLLs imported. On 32-bit
# the first return of the entry removes 4 bytes of argument for main5 and
# none for the others.
check_dll() {
  local arch=$1 dll=$2 entry=$3 dump names ordinals imports base rva start ret
  dump=$(x86_64-w64-mingw32-objdump -p "$dll")
  names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF} on && !/^\t/ {on=0}' <<<"$dump")
  ordinals=$(grep -o '+base\[ *[0-9]*\]' <<<"$dump" | tr -d ' ')
  imports=$(awk '/DLL Name:/ {print $NF}' <<<"$dump" | sort -u | tr '\n' ' ')
  [ "$names" = "$entry" ] || fail "$dll exports '$(echo $names)', expected $entry"
  [ "$ordinals" = "+base[1]" ] && grep -q "Ordinal Base.*1$" <<<"$dump" ||
    fail "$dll: the export is not at ordinal 1 ($ordinals)"
  [ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "$dll imports $imports"
  # No elementary function from the C runtime: the results would be the
  # system's, not the same bits as on Linux (sqrt, fabs, floor and ceil are
  # exact everywhere).
  local maths
  maths=$(awk '/DLL Name: msvcrt.dll/ {on=1; next} /DLL Name:/ {on=0} on && NF >= 3 {print $NF}' <<<"$dump" |
          grep -xE "$maths_functions" | tr '\n' ' ')
  [ -z "$maths" ] || fail "$dll imports maths functions from msvcrt.dll: $maths"
  if [ "$arch" = win32 ]; then
    base=$(awk '/^ImageBase/ {print $2}' <<<"$dump")
    rva=$(grep -o '+base\[ *1\] [0-9a-f]*' <<<"$dump" | awk '{print $NF}')
    start=$(printf '0x%x' $((0x$base + 0x$rva)))
    ret=$(i686-w64-mingw32-objdump -d --no-show-raw-insn --start-address="$start" \
            --stop-address=$((start + 8192)) "$dll" | grep -m1 -E '\sret' | sed 's/.*\sret/ret/')
    local want="ret"
    [ "$entry" = main5 ] && want='ret $0x4'
    [ "$(echo $ret)" = "$want" ] || fail "$dll: $entry returns with '$ret', expected '$want'"
  fi
}
maths_functions='_?(sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|expm1|log|log10|log1p|log2|logb|pow|hypot|_hypot|cbrt|erf|erfc|lgamma|tgamma|fmod|remainder|sincos)[fl]?'
for arch in win32 win64; do
  for m in "${modules[@]}"; do check_dll $arch "$root/build-$arch/bin/${m%%:*}.dll" "${m#*:}"; done
done

# --- x87 arithmetic ---------------------------------------------------------
# Results must not depend on the caller's x87 control word (a 32-bit host may
# set 53- or 24-bit precision, another rounding, exceptions that trap). A
# static proof, for machines that cannot run 32-bit code, failing closed:
#   - the project's own objects hold no x87 arithmetic (moving a returned
#     double through st(0), fabs and the compiler's integer conversions are
#     exact and are not arithmetic);
#   - they take no number conversion from msvcrt.dll, whose code is not in
#     the DLL to check: only mingw's own strtod and printf family, linked in;
#   - every x87 arithmetic instruction in a DLL is traced through its link
#     map to the C runtime object it came from, and only the objects listed
#     in tools/windows/x87_check.py, with the reason each is exact at the
#     53-bit precision the entries set, may hold any.
# The check proves itself on a fixture: a DLL linked as the modules are
# that calls modf (the 32-bit runtime's rounds and subtracts on the x87 unit
# at the caller's precision) and an object with long double arithmetic.
msvcrt_conversions='_?_?(atof|strtod|strtof|strtold|_strtod_l|_atodbl|_atoflt|_atoldbl|sscanf|scanf|fscanf|printf|fprintf|sprintf|snprintf|_snprintf|vprintf|vfprintf|vsprintf|vsnprintf|_vsnprintf|_ecvt|_fcvt|_gcvt|modf|frexp|ldexp|floor|ceil|_copysign|_nextafter|_logb|_scalb|_chgsign)'
x87_check() {  # x87_check ARCH: the project's objects and every module DLL of ARCH
  local arch=$1 objdump_of=i686-w64-mingw32-objdump nm_of=i686-w64-mingw32-nm own m used
  [ $arch = win64 ] && objdump_of=x86_64-w64-mingw32-objdump nm_of=x86_64-w64-mingw32-nm
  own=$(find "$root/build-$arch" -name '*.obj' -path '*CMakeFiles*' | grep -v -e CompilerId -e elementary_bits)
  [ -n "$own" ] || fail "$arch: no object files of the project found"
  for o in $own; do $objdump_of -d --no-show-raw-insn -C "$o"; done >"$work/objects-$arch.dis"
  python3 "$root/tools/windows/x87_check.py" objects "$work/objects-$arch.dis" || fail "$arch: x87 arithmetic in the project's code"
  # (mingw's own functions are __mingw_strtod and the like; on 32-bit every C name has one more _)
  used=$(for o in $own; do $nm_of -u "$o" | awk '{print $NF}'; done | sed 's/^__imp_//' | sort -u | grep -xE "$msvcrt_conversions")
  [ -z "$used" ] || fail "$arch: the project calls the C runtime's number conversion or fraction functions: $(echo $used)"
  local out allowed=""
  for m in "${modules[@]}"; do
    $objdump_of -d --no-show-raw-insn "$root/build-$arch/bin/${m%%:*}.dll" >"$work/${m%%:*}-$arch.dis"
    out=$(python3 "$root/tools/windows/x87_check.py" dll "$root/build-$arch/maps/${m%%:*}.map" \
            "$work/${m%%:*}-$arch.dis" "$arch ${m%%:*}.dll") ||
      { grep '^FAIL' <<<"$out"; fail "$arch ${m%%:*}.dll: x87 arithmetic from an object not allowed it"; }
    allowed+=$(sed -n 's/.* x87 arithmetic in \([^ ]*\) (.*: allowed, .*/\1 /p' <<<"$out")
  done
  allowed=$(tr " " "\n" <<<"$allowed" | sort -u | xargs)
  echo "  $arch: x87 arithmetic in the DLLs: ${allowed:-none}"
}
x87_fixture() {  # x87_fixture ARCH: the check must refuse modf and long double arithmetic
  local arch=$1 cxx=i686-w64-mingw32-g++-posix objdump_of=i686-w64-mingw32-objdump flags=(-msse2 -mfpmath=sse) out
  [ $arch = win64 ] && cxx=x86_64-w64-mingw32-g++-posix objdump_of=x86_64-w64-mingw32-objdump flags=()
  local dir=$work/x87-fixture-$arch
  mkdir -p "$dir"
  $cxx -O2 "${flags[@]}" -fno-math-errno -c -o "$dir/fixture.obj" "$root/tools/windows/x87_fixture.cc" &&
    $cxx -shared -static -static-libgcc -static-libstdc++ -s -Wl,-Map="$dir/fixture.map" -o "$dir/fixture.dll" "$dir/fixture.obj" ||
    { fail "$arch: cannot build the x87 check's fixture"; return; }
  $objdump_of -d --no-show-raw-insn -C "$dir/fixture.obj" >"$dir/fixture-obj.dis"
  $objdump_of -d --no-show-raw-insn "$dir/fixture.dll" >"$dir/fixture.dis"
  out=$(python3 "$root/tools/windows/x87_check.py" objects "$dir/fixture-obj.dis") &&
    fail "$arch: the x87 check passes an object with long double arithmetic"
  grep -q "FAIL: x87 arithmetic in the project's fixture.obj, scaled: " <<<"$out" ||
    fail "$arch: the x87 check does not name the long double arithmetic: $out"
  out=$(python3 "$root/tools/windows/x87_check.py" dll "$dir/fixture.map" "$dir/fixture.dis" fixture.dll) &&
    fail "$arch: the x87 check passes a DLL that calls the C runtime's modf"
  grep -q "^FAIL: fixture.dll: .* x87 arithmetic in libmingwex.a:modf.o (modf)" <<<"$out" ||
    fail "$arch: the x87 check does not name modf: $out"
}
for arch in win32 win64; do
  x87_check $arch
  x87_fixture $arch
done
echo "  x87 arithmetic: none in the project's objects; in the DLLs only from the allowed C runtime objects (${SECONDS}s)"
for arch in win32 win64; do
  echo "  $arch DLL sizes (bytes): $(cd "$root/build-$arch/bin" && stat -c '%n %s' *.dll | tr '\n' ' ')"
done

# The packages: every DLL of its set, the example sheets and the README.
"$root/tools/package-windows.sh" >/dev/null || fail "tools/package-windows.sh"
for pair in x86:win32 x64:win64; do
  zip=$root/dist/quenzary-windows-${pair%%:*}.zip
  listed=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
  for m in "${modules[@]}"; do
    python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]) != open(sys.argv[3], "rb").read())' \
      "$zip" "quenzary-windows-${pair%%:*}/${m%%:*}.dll" "$root/build-${pair#*:}/bin/${m%%:*}.dll" ||
      fail "$zip: ${m%%:*}.dll is not the built one"
  done
  for f in README.txt examples/motorstage.txt examples/lensdesign-rays.txt; do
    grep -qx "quenzary-windows-${pair%%:*}/$f" <<<"$listed" || fail "$zip lacks $f"
  done
  grep -q CMakeLists <<<"$listed" && fail "$zip holds build files"
done
for m in "${modules[@]}"; do  # a macro declaration and a table line of every entry
  grep -qF "Declare Function ${m#*:} Lib \"C:\\quenzary\\bin\\${m%%:*}.dll\"" "$root/docs/windows.md" ||
    fail "docs/windows.md (the zip's README) declares no ${m#*:}"
  grep -qE "^  ${m%%:*}\.dll +${m#*:}\(" "$root/docs/windows.md" ||
    fail "docs/windows.md (the zip's README) lists no ${m%%:*}.dll in its table"
done

declare -A wine_of=([win32]=/usr/lib/wine/wine [win64]=/usr/lib/wine/wine64)
declare -A gcc_of=([win32]=i686-w64-mingw32-gcc-posix [win64]=x86_64-w64-mingw32-gcc-posix)
for arch in "${arches[@]}"; do
  "${gcc_of[$arch]}" -O2 -Wall -Wextra -static -o "$work/dll_driver_$arch.exe" "$root/tools/windows/dll_driver.c" -lshell32 ||
    { fail "cannot build the driver for $arch"; exit 1; }
done

if ! wait "$boot_pid"; then
  # On a busy machine the first Wine program can start before its new
  # server has made its directory ("wine: chdir to ... No such file or
  # directory"): once more, now that the server is up.
  echo "  wineboot failed once ($(tail -n 1 "$work/wineboot.log")); again"
  timeout 300 /usr/lib/wine/wine64 wineboot -i >"$work/wineboot.log" 2>&1 ||
    { cat "$work/wineboot.log"; fail "wineboot"; exit 1; }
fi
boot_pid=""
echo "  Wine prefix ready after ${SECONDS}s"
drive_c=$WINEPREFIX/drive_c

winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# Runs a module under Windows in DIR with QUENZARY_DIR=FIXED (unset when
# empty), leaving the driver's output in DIR.out and DIR.err:
#   runwin ARCH DIR FIXED [--locale NAME] [--hold FILE] [--lock FILE] MODULE ENTRY [MODE]
runwin() {
  local arch=$1 dir=$2 fixed=$3 options=()
  shift 3
  while [[ $1 == --* ]]; do options+=("$1" "$2"); shift 2; done
  local module=$1
  shift
  (cd "$dir" && if [ -n "$fixed" ]; then export QUENZARY_DIR=$fixed; else unset QUENZARY_DIR; fi
   exec timeout 300 "${wine_of[$arch]}" "$work/dll_driver_$arch.exe" "${options[@]}" \
     "$(winpath "$root/build-$arch/bin/$module.dll")" "$@") >"$dir.out" 2>"$dir.err"
  local rc=$?
  sed -i 's/\r$//' "$dir.out" "$dir.err"  # the C runtime's text streams: CR LF
  return $rc
}
# The same on Linux, with the library of the Linux build.
runlinux() {
  local dir=$1 module=$2 entry=$3 mode=${4:-}
  (cd "$dir" && QUENZARY_DIR=$dir exec "$linux/bin/quenzary_entry_driver" "$linux/lib/lib$module.so" "$entry" $mode) \
    >"$dir.out" 2>"$dir.err"
}
# A folder below $1 whose Windows name ("Z:\...") is $2 characters long,
# made of names of at most 100 characters.
long_dir() {
  python3 -c '
import sys
base, rest = sys.argv[1], int(sys.argv[2]) - 2 - len(sys.argv[1])
while rest > 0:
    k = min(100, rest - 1)
    k -= rest - k - 1 == 1  # never a last "/" with no name after it
    base += "/" + "d" * k
    rest -= k + 1
print(base)' "$1" "$2"
}
# The problem of a refusal line: what follows the file name.
problem() { sed -E 's/^.*(IN_FM2?\.txt|OUT_M[RI]?\.xls): //' "$1"; }

# --- Every example sheet and variants of it: Windows against Linux -----------
variants=(example 1 2 $(seq 101 120))  # 20 random sheets per module and mode
# QUENZARY_DIR as a user may write it: both separators, with and without the
# trailing one.
dir_style() {
  local dir=$1 p
  p=$(winpath "$dir")
  case $2 in
    0) echo "$p" ;;
    1) echo "$p\\" ;;
    2) echo "${p//\\//}" ;;
    3) echo "${p//\\//}/" ;;
  esac
}
listing=$work/pairs.tsv
: >"$listing"
# Every sheet byte-identical to Linux's: the modules compute their sines,
# logarithms and powers with the project's own functions (common/elementary),
# the same bits on every platform.
tolerance_of() { echo identical; }
# The input sheets of every case and variant, written once into
# $work/sheets/<module>/<variant>/.
sheets=$work/sheets
for c in "${cases[@]}"; do
  read -r module entry mode sheet sheet2 <<<"$c"
  for variant in "${variants[@]}"; do
    dir=$sheets/$sheet/$variant
    mkdir -p "$dir"
    for s in $sheet ${sheet2:-}; do
      name=IN_FM.txt
      [ "$s" = "${sheet2:-}" ] && name=IN_FM2.txt
      if [ "$variant" = example ]; then
        cp "$examples/$s" "$dir/$name"
      else
        echo "$variant $examples/$s $dir/$name"
      fi
    done
  done
done | python3 "$root/tools/windows/vary_sheet.py"
prepare() {  # prepare DIR VARIANT SHEET: the input sheets of that case into DIR
  mkdir -p "$1" && cp "$sheets/$3/$2"/IN_FM* "$1/"
}
# On 32-bit each sheet once more with the caller's x87 precision control set
# to 53 and to 24 bits before the call (as 32-bit spreadsheet hosts set it).
# The example sheets once more with the caller's SSE arithmetic rounding
# toward zero, flushing subnormals and trapping invalid operations and
# division by zero, and once with its x87 unit at 24 bits, rounding toward
# zero and trapping them (a 64-bit program has an x87 unit too).
targets=("${arches[@]}")
[[ " ${arches[*]} " == *" win32 "* ]] && targets+=(win32@53 win32@24)
callers_sse=fd40
callers_x87=0c7a
n=0
for c in "${cases[@]}"; do
  read -r module entry mode sheet sheet2 <<<"$c"
  [ "$mode" = - ] && mode=""
  group=$module${mode:+-mode$mode}
  for variant in "${variants[@]}"; do
    label=$group/$variant
    ref=$work/linux/$label
    prepare "$ref" "$variant" "$sheet"
    runlinux "$ref" "$module" "$entry" "$mode"
    ref_rc=$?
    these=("${targets[@]}")
    if [ "$variant" = example ]; then for arch in "${arches[@]}"; do these+=("$arch@sse" "$arch@x87"); done; fi
    for target in "${these[@]}"; do
      arch=${target%@*}
      precision=()
      case $target in
        *@sse) precision=(--mxcsr "$callers_sse") ;;
        *@x87) precision=(--x87 "$callers_x87") ;;
        *@*) precision=(--precision "${target#*@}") ;;
      esac
      dir=$work/$target/$label
      prepare "$dir" "$variant" "$sheet"
      runwin "$arch" "$dir" "$(dir_style "$dir" $((n % 4)))" "${precision[@]}" "$module" "$entry" $mode
      rc=$?
      n=$((n + 1))
      if [ "$rc" != "$ref_rc" ]; then
        fail "$target $label: status $rc, on Linux $ref_rc"; cat "$dir.err"; continue
      fi
      if [ "$rc" != 0 ]; then
        [ "$(problem "$dir.err")" = "$(problem "$ref.err")" ] ||
          fail "$arch $label: refused with '$(cat "$dir.err")', on Linux '$(cat "$ref.err")'"
        continue
      fi
      [ -e "$dir/quenzary-error.txt" ] && fail "$arch $label: quenzary-error.txt after a successful run"
      [ "$(cd "$ref" && ls OUT_M*.xls)" = "$(cd "$dir" && ls OUT_M*.xls)" ] ||
        fail "$arch $label: sheets $(cd "$dir" && ls | tr '\n' ' ')"
      for sheet_file in "$ref"/OUT_M*.xls; do
        printf '%s\t%s\t%s\t%s\n' "$group/$target/$variant/$(basename "$sheet_file")" "$sheet_file" \
          "$dir/$(basename "$sheet_file")" "$(tolerance_of "$group")" >>"$listing"
      done
    done
  done
done

# --- A mask of 1000 random rectangles ----------------------------------------
# Runs of unit, real and complex amplitudes, edges reaching past the window:
# the blocked mask spectrum of the DLLs against Linux's.
mask=$work/linux/projection-mask1000
mkdir -p "$mask"
python3 - "$mask/IN_FM.txt" <<'SHEET'
import random, sys
random.seed(27)
rows = ["projection: 1000 random rectangles", "N\t\t128", "Delta\t\t0.03", "lambda\t\t0.365", "NA\t\t0.57",
        "sigma\t\t0.6", "sx\t\t0.02", "sy\t\t-0.01", "z\t\t0.3", "A3x\t\t0.005", "A4x\t\t0.01", "A3y\t\t0",
        "A4y\t\t0.01", "M\t\t1000", "rectangles"]
for k in range(1000):
    a = [(1, 0), (random.uniform(-1, 1), 0), (random.uniform(-1, 1), random.uniform(-1, 1))][k // 50 % 3]
    rows.append("\t%.6g\t%.6g\t" % a + "\t".join("%.6g" % random.uniform(-70, 70) for _ in range(4)))
open(sys.argv[1], "w", newline="").write("\r\n".join(rows) + "\r\n")
SHEET
runlinux "$mask" projection main4 || fail "Linux projection-mask1000: $(cat "$mask.err")"
for arch in "${arches[@]}"; do
  dir=$work/$arch/projection-mask1000
  mkdir -p "$dir" && cp "$mask/IN_FM.txt" "$dir/"
  runwin "$arch" "$dir" "" projection main4 || { fail "$arch projection-mask1000: $(cat "$dir.err")"; continue; }
  for s in OUT_MR.xls OUT_MI.xls OUT_M.xls; do
    printf '%s\t%s\t%s\tidentical\n' "projection-mask1000/$arch/$s" "$mask/$s" "$dir/$s" >>"$listing"
  done
done

# --- A caller in a decimal-comma locale --------------------------------------
# The driver sets German_Germany.1252 before the call and checks afterwards
# that the locale and its number formatting are the caller's again; the
# sheets must not change.
for arch in "${arches[@]}"; do
  for c in "motorstage main2_2 - motorstage.txt" "lensdesign main5 1 lensdesign.txt"; do
    read -r module entry mode sheet <<<"$c"
    [ "$mode" = - ] && mode=""
    group=$module${mode:+-mode$mode}
    dir=$work/$arch/locale-$group
    prepare "$dir" example "$sheet"
    runwin "$arch" "$dir" "$(winpath "$dir")" --locale German_Germany.1252 "$module" "$entry" $mode ||
      { fail "$arch $group in a decimal-comma locale: $(cat "$dir.err")"; continue; }
    printf '%s\t%s\t%s\tunits:0\n' "$group/$arch/comma-locale/OUT_M.xls" "$work/linux/$group/example/OUT_M.xls" \
      "$dir/OUT_M.xls" >>"$listing"
  done
done

# --- The elementary functions' exact bits -------------------------------------
for arch in "${arches[@]}"; do
  for precision in 64 53 24; do
    [ $arch = win64 ] && [ $precision != 64 ] && continue  # no x87 in 64-bit code
    out=$(timeout 120 "${wine_of[$arch]}" "$(winpath "$root/build-$arch/bin/elementary_bits.exe")" $precision 2>&1 | tr -d '\r')
    [ $? = 0 ] && grep -q "elementary results with the expected bits" <<<"$out" ||
      fail "$arch elementary functions (x87 precision $precision bits): $out"
    echo "  $arch, x87 precision $precision: $(tail -1 <<<"$out")"
  done
done

echo "  Windows sheets against Linux (after ${SECONDS}s):"
python3 "$root/tools/windows/compare_sheets.py" "$listing" || status=1

# --- Refusals under Windows ---------------------------------------------------
for arch in "${arches[@]}"; do
  base=$work/$arch/faults
  mkdir -p "$base"
  # No C:\quenzary and no QUENZARY_DIR.
  rm -rf "$drive_c/quenzary"
  runwin $arch "$base" "" motorstage main2_2
  [ "$(cat "$base.out")" = "main2_2 returned 2" ] &&
    [ "$(cat "$base.err")" = 'C:\quenzary\IN_FM.txt: cannot open the sheet: No such file or directory' ] ||
    fail "$arch missing C:\\quenzary: $(cat "$base.out") $(cat "$base.err")"
  # With C:\quenzary: the literal fixed directory.
  prepare "$drive_c/quenzary" example motorstage.txt
  runwin $arch "$base" "" motorstage main2_2 &&
    cmp -s "$drive_c/quenzary/OUT_M.xls" "$work/linux/motorstage/example/OUT_M.xls" ||
    fail "$arch C:\\quenzary\\: $(cat "$base.err")"
  rm -rf "$drive_c/quenzary"

  # A missing sheet: the same refusal as on Linux, also in quenzary-error.txt
  # beside the result sheet, for a fixed-directory and a current-directory module.
  for m in motorstage:main2_2 proximity:main3; do
    module=${m%%:*}
    dir=$base/missing-$module
    ref=$work/linux/missing-$module
    mkdir -p "$dir" "$ref"
    runlinux "$ref" "$module" "${m#*:}"
    runwin $arch "$dir" "$(winpath "$dir")" "$module" "${m#*:}"
    [ $? = 1 ] && [ "$(problem "$dir.err")" = "$(problem "$ref.err")" ] ||
      fail "$arch missing sheet, $module: '$(cat "$dir.err")', on Linux '$(cat "$ref.err")'"
    [ "$(tr -d '\r' <"$dir/quenzary-error.txt" 2>/dev/null)" = "$(cat "$dir.err")" ] ||
      fail "$arch missing sheet, $module: quenzary-error.txt does not hold the refusal"
  done

  # A result sheet held open by another program: refused, naming the sheet,
  # and saying that the sheet of the earlier run is still there; no sheet of
  # this run left; the next run replaces the sheet and clears
  # quenzary-error.txt.
  dir=$base/held
  prepare "$dir" example motorstage.txt
  echo "last run" >"$dir/OUT_M.xls"
  runwin $arch "$dir" "$(winpath "$dir")" --hold "$(winpath "$dir/OUT_M.xls")" motorstage main2_2
  rc=$?
  line=$(cat "$dir.err")
  [ $rc = 1 ] && [[ $line == *'\OUT_M.xls: cannot put the result sheet in place: the file is open in another program'*'\OUT_M.xls of an earlier run could not be removed' ]] ||
    fail "$arch held sheet: status $rc '$line'"
  [ "$(tr -d '\r' <"$dir/quenzary-error.txt" 2>/dev/null)" = "$line" ] ||
    fail "$arch held sheet: quenzary-error.txt does not hold the refusal"
  [ "$(cd "$dir" && ls | tr '\n' ' ')" = "IN_FM.txt OUT_M.xls quenzary-error.txt " ] ||
    fail "$arch held sheet: left $(cd "$dir" && ls | tr '\n' ' ')"
  runwin $arch "$dir" "$(winpath "$dir")" motorstage main2_2 &&
    cmp -s "$dir/OUT_M.xls" "$work/linux/motorstage/example/OUT_M.xls" && [ ! -e "$dir/quenzary-error.txt" ] ||
    fail "$arch held sheet: the next run did not replace it or left quenzary-error.txt"
  # The second of projection's three sheets held: the first one goes too.
  dir=$base/held-projection
  prepare "$dir" example projection.txt
  echo "last run" >"$dir/OUT_MI.xls"
  runwin $arch "$dir" "" --hold "$(winpath "$dir/OUT_MI.xls")" projection main4
  [ $? = 1 ] && [ ! -e "$dir/OUT_MR.xls" ] && [ ! -e "$dir/OUT_M.xls" ] ||
    fail "$arch held projection sheet: $(cat "$dir.err"); left $(cd "$dir" && ls | tr '\n' ' ')"

  # A full disk (a file size limit): refused as on Linux, nothing left.
  dir=$base/full
  ref=$work/linux/full
  prepare "$dir" example motorstage.txt
  prepare "$ref" example motorstage.txt
  (trap '' XFSZ; ulimit -f 8; runlinux "$ref" motorstage main2_2)
  (trap '' XFSZ; ulimit -f 8; runwin $arch "$dir" "$(winpath "$dir")" motorstage main2_2)
  [ $? = 1 ] && [ "$(problem "$dir.err" | cut -d: -f1)" = "$(problem "$ref.err" | cut -d: -f1)" ] ||
    fail "$arch full disk: '$(cat "$dir.err")', on Linux '$(cat "$ref.err")'"
  [ "$(cd "$dir" && ls | tr '\n' ' ')" = "IN_FM.txt quenzary-error.txt " ] ||
    fail "$arch full disk: left $(cd "$dir" && ls | tr '\n' ' ')"

  # quenzary-error.txt as another program may hold it: a refusal's line is
  # put in place whole or the entry returns 2 (the file is not this run's);
  # a run never leaves a temporary file. Cases: how the file is held, the
  # parameter sheet (ok, or one refused at C15), the status, the file after.
  while read -r how sheet want after; do
    dir=$base/reason-$how-$sheet
    prepare "$dir" example motorstage.txt
    [ "$sheet" = refused ] && sed -i -E 's/^(P\t[^\t]*\t)[0-9]+/\10/' "$dir/IN_FM.txt"
    echo "an unrelated line of an earlier run" >"$dir/quenzary-error.txt"
    hold=()
    [ "$how" = exclusive ] && hold=(--lock "$(winpath "$dir/quenzary-error.txt")")
    [ "$how" = shared ] && hold=(--hold "$(winpath "$dir/quenzary-error.txt")")
    runwin $arch "$dir" "$(winpath "$dir")" "${hold[@]}" motorstage main2_2
    got=none
    [ -e "$dir/quenzary-error.txt" ] && got=$(tr -d '\r' <"$dir/quenzary-error.txt")
    case $after in
      old) [ "$got" = "an unrelated line of an earlier run" ] ;;
      new) [ "$got" = "$(cat "$dir.err")" ] && [[ $got == *'IN_FM.txt: C15: '* ]] ;;
      none) [ "$got" = none ] ;;
    esac && [ "$(cat "$dir.out")" = "main2_2 returned $want" ] ||
      fail "$arch quenzary-error.txt $how, $sheet sheet: '$(cat "$dir.out")' '$(cat "$dir.err")', the file holds '$got'"
    left=$(cd "$dir" && ls | grep -v -x -e IN_FM.txt -e OUT_M.xls -e quenzary-error.txt)
    [ -z "$left" ] || fail "$arch quenzary-error.txt $how, $sheet sheet: left $left"
  done <<'CASES'
free refused 1 new
exclusive refused 2 old
shared refused 2 old
free ok 0 none
exclusive ok 0 old
CASES

  # Folder names: long ones (the ANSI functions stop at 260 characters, the
  # sheet's temporary name reaching past it first) and Japanese ones, read
  # from QUENZARY_DIR in Shift-JIS; 表 ends in the byte of `\`. Each run
  # gives Linux's sheet and leaves nothing else; a refusal's line names the
  # folder as it is.
  names=("$(long_dir "$base/long" 243)" "$(long_dir "$base/long" 249)" "$(long_dir "$base/long" 300)"
         "$base/データ表" "$base/データ表/出力ソ")
  # (Wine cannot start in a current directory past 260 characters: the
  # driver runs in $base.)
  for dir in "${names[@]}"; do
    prepare "$dir" example motorstage.txt
    LC_ALL=C.UTF-8 runwin $arch "$base" "$(winpath "$dir")" motorstage main2_2 &&
      cmp -s "$dir/OUT_M.xls" "$work/linux/motorstage/example/OUT_M.xls" &&
      [ "$(cd "$dir" && ls -p | grep -v / | tr '\n' ' ')" = "IN_FM.txt OUT_M.xls " ] ||
      fail "$arch QUENZARY_DIR of $(($(winpath "$dir" | wc -m) - 1)) characters ($dir): $(cat "$base.err"); left $(ls "$dir")"
    rm "$dir/IN_FM.txt"
    LC_ALL=C.UTF-8 runwin $arch "$base" "$(winpath "$dir")\\" motorstage main2_2
    line=$(iconv -f CP932 -t UTF-8 "$base.err")
    [ "$(cat "$base.out")" = "main2_2 returned 1" ] &&
      [ "$line" = "$(winpath "$dir")\\IN_FM.txt: cannot open the sheet: No such file or directory" ] &&
      [ "$(tr -d '\r' <"$dir/quenzary-error.txt" | iconv -f CP932 -t UTF-8)" = "$line" ] &&
      [ "$(cd "$dir" && ls -p | grep -v / | tr '\n' ' ')" = "quenzary-error.txt " ] ||
      fail "$arch refusal in $dir: '$(cat "$base.out")' '$line'; left $(ls "$dir")"
  done
  # A current directory named in Japanese (proximity works there).
  dir=$base/データ表/近接
  prepare "$dir" example proximity.txt
  LC_ALL=C.UTF-8 runwin $arch "$dir" "" proximity main3 && cmp -s "$dir/OUT_M.xls" "$work/linux/proximity/example/OUT_M.xls" ||
    fail "$arch proximity in $dir: $(cat "$dir.err")"
  # A name that Shift-JIS cannot write is refused as such, not opened as
  # another folder.
  LC_ALL=C.UTF-8 runwin $arch "$base" "$(winpath "$base")\\한국" motorstage main2_2
  [ "$(cat "$base.out")" = "main2_2 returned 2" ] &&
    [[ $(cat "$base.err") == 'QUENZARY_DIR: the folder name has characters that Shift-JIS (code page 932) cannot write'* ]] ||
    fail "$arch QUENZARY_DIR beyond Shift-JIS: $(cat "$base.out") $(cat "$base.err")"

  # A mode that writes nothing leaves the last result sheet alone.
  dir=$base/mode4
  prepare "$dir" example lensdesign.txt
  echo "last run" >"$dir/OUT_M.xls"
  runwin $arch "$dir" "$(winpath "$dir")" lensdesign main5 4
  [ "$(cat "$dir/OUT_M.xls")" = "last run" ] || fail "$arch main5(4) touched OUT_M.xls"
done

[ $status = 0 ] && echo "Windows DLLs: passed (${arches[*]} under Wine) in ${SECONDS}s"
exit $status
