#!/usr/bin/env bash
# platform_tests.exe (tests/windows/CMakeLists.txt: the tests that hold for
# the Windows build) under Wine, in a fresh prefix that maps no COM port at
# all: a new prefix maps com1 to /dev/ttyS0, which may be the machine's own
# console, and these tests need none. Prints GoogleTest's result (the failures
# and the count); the status is GoogleTest's: 0 only when every test passed,
# 2 when something it needs is missing.
#   tests/windows/run-unit.sh [WINDOWS_BUILD_DIR [GTEST_OPTION...]]
# The program is built in a Windows tree configured with BUILD_TESTING on:
#   cmake build-windows -DBUILD_TESTING=ON && cmake --build build-windows --target platform_tests
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
shift $(($# > 0 ? 1 : 0))
exe=$build/tests/windows/platform_tests.exe
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for f in "$exe" "$wine" "$wineserver"; do
  [[ -x $f ]] || {
    echo "missing: $f (cmake $build -DBUILD_TESTING=ON && cmake --build $build --target platform_tests)" >&2
    exit 2
  }
done

dir=$(mktemp -d /tmp/merovin-wine-unit.XXXXXX)
export WINEPREFIX=$dir/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
cleanup() {
  [[ -d $WINEPREFIX ]] && "$wineserver" -k >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

# One Wine server for the whole run, started before the prefix is made: the
# mount manager maps the machine's serial ports when a server starts, so no
# later start may come after the mappings are removed.
mkdir -p "$WINEPREFIX"
nice -n 15 "$wineserver" -p >"$dir/wineserver.log" 2>&1
nice -n 15 "$wine" wineboot -i >"$dir/wineboot.log" 2>&1
find "$WINEPREFIX/dosdevices" -maxdepth 1 -iname 'com*' -exec rm -f {} +
if compgen -G "$WINEPREFIX/dosdevices/[cC][oO][mM]*" >/dev/null; then
  echo "the prefix still maps COM ports: $(ls "$WINEPREFIX/dosdevices")" >&2
  exit 2
fi

# A zone of the tests' own from the start: the C library of Wine no longer
# takes summer time from TZ once TZ was unset in the process, which a test
# that puts back the zone it found (none) would do.
export TZ=UTC0
# The program's own console output ends its lines with CR LF.
cd "$dir" && nice -n 10 "$wine" "$exe" --gtest_brief=1 "$@" 2>&1 | tr -d '\r'
exit "${PIPESTATUS[0]}"
