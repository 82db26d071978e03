#!/usr/bin/env bash
# The Windows form of the library: ZAMWP.dll cross-built with mingw-w64,
# its export and import tables checked, then loaded under Wine by the test
# host, whose outputs must equal those of the Linux build byte for byte on
# the same documents and keyboard code pages.
#
# Installs what it needs (mingw-w64; Wine after adding the i386 architecture).
# Skips the Wine part, with a message and success, only where Wine cannot be
# installed; any other failure fails.
#
# ZAMWP_WIN_BUILD / ZAMWP_LINUX_BUILD override the two build folders.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
started=$SECONDS
win_build=${ZAMWP_WIN_BUILD:-$root/build/windows}
linux_build=${ZAMWP_LINUX_BUILD:-$root/build/release}
mingw=i686-w64-mingw32
checks=0

say() { echo "windows: $*"; }
fail() {
  echo "windows: FAILED: $*" >&2
  exit 1
}
pass() {
  checks=$((checks + 1))
  say "ok - $*"
}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The cross compiler: a build dependency like any other.
ZAMWP_EXTRA_PACKAGES="g++-mingw-w64-i686 binutils-mingw-w64-i686" bash scripts/setup.sh

# Wine, 32-bit: needs the i386 architecture. Without recommends, which are
# fonts and media libraries that a console test never loads.
have_wine=yes
if ! installed wine || ! installed wine32; then
  say "installing wine and wine32 (i386)"
  if ! {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then $SUDO dpkg --add-architecture i386; fi &&
      $SUDO apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine wine32
  }; then
    have_wine=no
  fi
fi
if ! command -v wine >/dev/null 2>&1; then have_wine=no; fi

# -- The build ---------------------------------------------------------------
if [ -z "${ZAMWP_WIN_BUILD:-}" ]; then
  cmake --preset windows >/dev/null
else
  cmake -S "$root" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$win_build" -j "$(nproc 2>/dev/null || echo 2)"
dll=$win_build/ZAMWP.dll
[ -f "$dll" ] || fail "no ZAMWP.dll in $win_build"
pass "ZAMWP.dll built ($(stat -c %s "$dll") bytes)"

# -- The file as the workbench sees it ---------------------------------------
headers=$("$mingw-objdump" -p "$dll")
grep -q "file format pei-i386" <<<"$headers" || fail "ZAMWP.dll is not a 32-bit PE file"
grep -Eq "^Magic[[:space:]]+010b[[:space:]]+\(PE32\)" <<<"$headers" || fail "ZAMWP.dll is not PE32"
awk '/^Characteristics/ {on=1; next} on && NF==0 {exit} on && $1=="DLL" {found=1} END {exit !found}' <<<"$headers" ||
  fail "ZAMWP.dll is not a DLL"
pass "PE32 DLL for i386"

# The export name table: lines "[   n] NAME" after its heading.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next} on && NF==0 {on=0}' <<<"$headers" | sort | tr '\n' ' ')
[ "$exports" = "ZAMPOSTSEG ZAMPOSTUNSEG2 ZAMPRESEG2 ZAMPREUNSEG " ] ||
  fail "exports are [$exports], expected exactly ZAMPOSTSEG ZAMPOSTUNSEG2 ZAMPRESEG2 ZAMPREUNSEG"
# No further entry by ordinal only.
addresses=$(grep -c "Export RVA" <<<"$headers" || true)
[ "$addresses" = 4 ] || fail "the export address table has $addresses entries, expected 4"
pass "exports exactly the four entry points, undecorated"

imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u | tr '\n' ' ')
for dllname in $imports; do
  case "$dllname" in
    zamdll.dll | kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) fail "ZAMWP.dll imports $dllname (only ZAMDLL.dll and system DLLs are allowed)" ;;
  esac
done
grep -qw zamdll.dll <<<"$imports" || fail "ZAMWP.dll does not import ZAMDLL.dll"
# What it takes from ZAMDLL: the services by plain name, and the variable.
zamdll_names=$(awk '/DLL Name: ZAMDLL.dll/ {on=1; next} on && (/DLL Name:/ || NF==0) {on=0} on && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+/ {print $3}' <<<"$headers" | sort | tr '\n' ' ')
expected_names="DocQueryInfo2 UtlAlloc UtlClose UtlDelete UtlDispatch UtlError UtlGetFnameFromPath UtlOpen UtlQFileInfo UtlRead UtlSmartMove UtlSplitFnameFromPath UtlWrite _dbcs_cp initdbcs "
[ "$zamdll_names" = "$expected_names" ] || fail "imports from ZAMDLL.dll are [$zamdll_names]"
pass "imports only [${imports% }], the services from ZAMDLL.dll by plain name"

# -- The Linux twin ------------------------------------------------------------
if [ -z "${ZAMWP_LINUX_BUILD:-}" ]; then cmake --preset release >/dev/null; fi
cmake --build "$linux_build" --target zamwp_winref >/dev/null 2>&1 ||
  cmake --build "$linux_build" --target zamwp_winref
reference=$linux_build/tests/zamwp_winref
[ -x "$reference" ] || fail "no $reference"

if [ "$have_wine" != yes ]; then
  say "SKIPPED the Wine runs: Wine could not be installed on this machine (the build and table checks passed)"
  exit 0
fi

# -- Under Wine ----------------------------------------------------------------
export WINEPREFIX=$win_build/wine-prefix
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=${HOME:-$root}
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/.zamwp-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a prefix"
  # Windows without a display: the null graphics driver.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
    fail "could not set the null graphics driver"
  wineserver -w
  touch "$WINEPREFIX/.zamwp-ready"
fi

work=$win_build/compare
rm -rf "$work"
corpus=$root/../shared/corpus
if [ -d "$corpus" ]; then
  "$reference" make "$work/in" "$corpus"
else
  say "no corpus folder at $corpus: the project's own documents only"
  "$reference" make "$work/in"
fi
win_in=$(winepath -w "$work/in")

# Keyboard code page, the locale that gives it under Wine, and whether the
# host runs the double-byte code page.
runs=("437 en_US.UTF-8 -" "850 de_DE.UTF-8 -" "932 ja_JP.UTF-8 dbcs" "737 el_GR.UTF-8 -")
for run in "${runs[@]}"; do
  read -r cp locale dbcs <<<"$run"
  linux_out=$work/linux-$cp
  windows_out=$work/windows-$cp
  if [ "$dbcs" = dbcs ]; then
    "$reference" run "$work/in" "$linux_out" "$cp" dbcs
  else
    "$reference" run "$work/in" "$linux_out" "$cp"
  fi
  LC_ALL=$locale LANG=$locale wine "$win_build/zamwp_windriver.exe" "$win_in" "$(winepath -w "$windows_out")" ||
    fail "the driver failed under Wine with code page $cp"
  head -1 "$windows_out/report.txt" | grep -qx "code page: $cp" ||
    fail "Wine did not give code page $cp: $(head -1 "$windows_out/report.txt")"
  if ! diff -r "$linux_out" "$windows_out" >"$work/diff-$cp.txt"; then
    head -60 "$work/diff-$cp.txt" >&2
    fail "code page $cp: the Windows outputs differ from the Linux outputs (see $work/diff-$cp.txt)"
  fi
  pass "code page $cp: $(find "$windows_out" -type f | wc -l) output files identical to the Linux build's"
done

# What the host must have seen, whatever both builds agree on.
report=$work/windows-437/report.txt
awk '/^== plain.wp/ {on=1; next} on && /^forward:/ {getline; print; exit}' "$report" | grep -Eq '^  progress: [1-9][0-9]* \[.* 100\]$' ||
  fail "progress did not reach the host window as message 2120"
pass "progress reached the host window (message 2120) up to 100"
grep -q '^forward-stopped: result=0 flag=1 text-left=no$' "$report" || fail "the stop flag set during dispatch did not stop a forward run"
grep -q '^backward-stopped: result=0 flag=1 text-still-there=yes$' "$report" || fail "the stop flag did not stop a backward run"
pass "a stop flag set from the host's dispatch stops both runs"
for m in '816 "notwp.wp"' '817 "product.wp"' '818 "protected.wp"' '819 "truncated.wp"'; do
  grep -qx "  message: $m" "$report" || fail "UtlError did not get message $m"
done
if grep -q 'unexpected arguments' "$report"; then fail "UtlError was called with unexpected arguments"; fi
pass "816..819 reached UtlError with the document name"
# Both directions ran to the end on the kitchen sink and the corpus.
for name in kitchen every-code $([ -d "$corpus" ] && echo wp50-report); do
  [ -s "$work/windows-437/$name.txt" ] && [ -s "$work/windows-437/$name.back" ] ||
    fail "$name did not travel forward and back under Wine"
done
pass "the kitchen sinks$([ -d "$corpus" ] && echo " and the corpus report") converted both ways"
grep -q '^  ZAMPOSTSEG: 1$' "$report" && grep -q '^  ZAMPREUNSEG: 1 out=0$' "$report" || fail "the no-op exports"
pass "ZAMPOSTSEG and ZAMPREUNSEG"

say "all $checks checks passed in $((SECONDS - started)) s"
