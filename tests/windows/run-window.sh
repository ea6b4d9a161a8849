#!/usr/bin/env bash
# The window for Windows under Wine, in a virtual X display, against the
# board simulator on COM5 (a Wine prefix of its own, tests/windows/wine-prefix.sh):
# - window_tests_windows.exe: the core's waits on the COM port's handle
#   inside Qt's event loop, the window's fields against the board's values,
#   one frame for one press (tests/windows/window);
# - merovin.exe itself: it starts, reaches the board and saves pictures of
#   both pages (with --pictures DIR, into DIR: docs/windows/).
# Skips (status 77) when the Windows tree has no window (no Qt for Windows:
# scripts/qt-windows.sh makes one). Prints "N passed, N failed".
#   tests/windows/run-window.sh [--pictures DIR] [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pictures=""
if [[ ${1:-} == --pictures ]]; then
  pictures=$(realpath -m "$2")
  shift 2
fi
windows_build=$(realpath "${1:-$root/build-windows}")
boardsim=$(realpath "${2:-$root/build}")/boardsim
tests_exe=$windows_build/tests/windows/window_tests_windows.exe
window_exe=$windows_build/merovin.exe
if [[ ! -x $window_exe || ! -f $tests_exe ]]; then
  echo "skipped: $windows_build has no window for Windows (no Qt for Windows was given to its build;"
  echo "scripts/qt-windows.sh makes one, from its cache or from Debian's source, and scripts/windows.sh uses it)"
  exit 77
fi
[[ -x $boardsim ]] || { echo "missing: $boardsim (cmake --build build --target boardsim)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "missing: Xvfb (apt-get install xvfb)" >&2; exit 2; }
# The Qt the tree was built with: its DLLs are found through WINEPATH instead
# of copies beside the programs, and Qt finds its plugins beside its DLLs.
qt_dir=$(sed -n 's/^Qt6_DIR:[A-Z]*=//p' "$windows_build/CMakeCache.txt")
qt=$(realpath -m "$qt_dir/../../..")
[[ -f $qt/bin/Qt6Widgets.dll ]] || { echo "the Qt of $windows_build is gone: $qt" >&2; exit 2; }

source "$root/tests/windows/wine-prefix.sh"
dir=$(mktemp -d /tmp/merovin-wine-window.XXXXXX)
sim_pid="" xvfb_pid=""
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  wine_prefix_end
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# Boards 0 and 3 on one line, their temperature and inputs steady, every
# request frame recorded and every event written out.
nice -n 15 "$boardsim" --addresses 0,3 --steady --link "$dir/board" --record "$dir/frames.log" >"$dir/board.out" 2>"$dir/boardsim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [[ -L $dir/board ]] && break
  sleep 0.1
done
[[ -L $dir/board ]] || { echo "the simulator did not start:" >&2; cat "$dir/boardsim.log" >&2; exit 2; }

wine_prefix_start "$dir" COM5 "$dir/board"
# Wine started this way does not take the fonts of its own data folder, and
# Qt then draws every field's text outside it; a real Windows has its own.
# Wine's Tahoma, the dialogs' font, draws a capital O as a C at this size:
# DejaVu Sans (fonts-dejavu-core) stands in for it.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
  wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /d "DejaVu Sans" /f ||
    { echo "the font substitutes could not be set" >&2; exit 2; }
done

winpath() { echo "Z:${1//\//\\}"; }
export WINEPATH="$(winpath "$qt/bin");$(winpath /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winpath /usr/x86_64-w64-mingw32/lib)"
export MEROVIN_TEST_PORT=COM5 MEROVIN_TEST_RECORD=$(winpath "$dir/frames.log")
export MEROVIN_TEST_EVENTS=$(winpath "$dir/board.out") MEROVIN_TEST_SETTINGS='C:\merovin-window-test.ini'
# A display of the run's own, on the first free number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $dir/display ]] && break
  sleep 0.1
done
[[ -s $dir/display ]] || { echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 2; }
export DISPLAY=:$(head -n 1 "$dir/display")

passed=0 failed=0
WINE_RUN_SECONDS=180 wine_run "$tests_exe" >"$dir/tests.out" 2>&1
status=$?
tr -d '\r' <"$dir/tests.out" | grep -E '^\[ +(OK|FAILED|SKIPPED) +\]|Failure|Expected|Which is|actual|board:' | grep -v ' tests*, listed below' | sed 's/^/  /'
if ((status == 0)); then passed=$((passed + 1)); echo "ok   the window's tests under Wine"; else
  failed=$((failed + 1)); echo "FAIL the window's tests under Wine (status $status)"; tail -n 30 "$dir/tests.out"; fi

# merovin.exe as an operator starts it, on COM1 of its settings = COM5.
settings="$WINEPREFIX/drive_c/merovin.ini"
printf '[General]\r\nCOM=0\r\nADR=0\r\n[Ports]\r\nCOM1=COM5\r\n' >"$settings"
before=$(wc -l <"$dir/frames.log")
WINE_RUN_SECONDS=40 wine_start "$dir/window.out" "$dir/window.err" "$window_exe" --settings 'C:\merovin.ini' --screenshots 'C:\shots'
window_pid=$WINE_PID
# It names each picture on its standard output once the picture is written.
for _ in $(seq 300); do
  grep -q 'page2\.png' "$dir/window.out" 2>/dev/null && break
  sleep 0.1
done
# The window ends at its close: a signal to Wine's process closes it the hard way.
pkill -TERM -f "merovin.exe --settings C:.merovin.ini" 2>/dev/null
wait "$window_pid" 2>/dev/null
after=$(wc -l <"$dir/frames.log")
if [[ -s $WINEPREFIX/drive_c/shots/page1.png && -s $WINEPREFIX/drive_c/shots/page2.png ]] && ((after > before)); then
  passed=$((passed + 1))
  echo "ok   merovin.exe starts, polls the board ($((after - before)) frames) and saves both pages"
  if [[ -n $pictures ]]; then
    mkdir -p "$pictures"
    cp "$WINEPREFIX"/drive_c/shots/page{1,2}.png "$pictures"/
    echo "     pictures: $pictures/page1.png, $pictures/page2.png"
  fi
else
  failed=$((failed + 1))
  echo "FAIL merovin.exe under Wine: pictures $(ls "$WINEPREFIX/drive_c/shots" 2>&1 | tr '\n' ' '), frames $before -> $after"
  tr -d '\r' <"$dir/window.err" | tail -n 20
fi

echo "$passed passed, $failed failed"
((failed == 0))
