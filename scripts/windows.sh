#!/usr/bin/env bash
# Cross-builds merovin for Windows x86_64 with Debian's MinGW-w64, into
# BUILD_DIR (build-windows):
# - merovin-cli.exe: one static program that loads no DLL beyond Windows'
#   own (checked below), so it runs from any folder as it is;
# - merovin.exe, the window, on Qt 6.4.2 for Windows (scripts/qt-windows.sh:
#   the cache, or built from Debian's source), with the DLLs it loads;
# - merovin-VERSION-windows-x86_64.zip: both, the DLLs, the translation,
#   README-windows.txt and the licences.
# Installs what it needs as root (the compiler, Wine for the tests, zip).
# --tests (./test): also the test programs of tests/windows, and the window
# only when a Qt for Windows is at hand without building one (its cache);
# no zip.
#   scripts/windows.sh [--tests] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tests=0
if [[ ${1:-} == --tests ]]; then
  tests=1
  shift
fi
build=${1:-build-windows}

source scripts/debian-packages.sh
install_missing "${WINDOWS_PACKAGES[@]}"
if ((tests)); then
  qt=$(scripts/qt-windows.sh --cached | tail -n 1) || qt=""
  [[ -n $qt ]] || echo "No Qt for Windows at hand: the window is not built, and its tests skip (scripts/qt-windows.sh makes one)."
else
  qt=$(scripts/qt-windows.sh | tail -n 1)
fi
testing=$( ((tests)) && echo ON || echo OFF)
targets=(merovin-cli)
[[ -n $qt ]] && targets+=(merovin)
((tests)) && targets+=(platform_tests) && [[ -n $qt ]] && targets+=(window_tests_windows)

# Unity batches are left off: a batch would put windows.h's macros before
# files that never include it. A tree configured before with a Qt keeps it
# only while it is given again.
nice -n 15 cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=$testing -DMEROVIN_FAST_BUILD=OFF \
  -DCMAKE_PREFIX_PATH="$qt" -DQt6_DIR="${qt:+$qt/lib/cmake/Qt6}" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
nice -n 15 cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

imports() { x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print $3}'; }
# The DLLs every Windows has (and Wine with it); anything else must ship.
windows_own='^(kernel32|advapi32|bcrypt|shell32|ws2_32|msvcrt|user32|gdi32|ole32|oleaut32|imm32|winmm|shlwapi|uxtheme|dwmapi|version|netapi32|userenv|comdlg32|winspool\.drv|mpr|authz|setupapi|wtsapi32|d3d9|dxgi|d3d11|shcore|comctl32|cfgmgr32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

unexpected=$(imports "$build/merovin-cli.exe" | grep -viE '^(kernel32|advapi32|bcrypt|shell32|ws2_32|msvcrt)\.dll$' || true)
if [[ -n $unexpected ]]; then
  echo "$build/merovin-cli.exe loads DLLs that Windows does not have by itself: $unexpected" >&2
  exit 1
fi
((tests)) && exit 0

version=$(sed -n 's/^project(merovin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=merovin-$version-windows-x86_64
stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"/{platforms,styles,translations,licenses}
cp "$build"/merovin.exe "$build"/merovin-cli.exe "$stage"/
cp "$build"/translations/*.qm "$stage"/translations/
cp "$qt"/bin/Qt6{Core,Gui,Widgets}.dll "$stage"/
cp "$qt"/plugins/platforms/qwindows.dll "$stage"/platforms/
cp "$qt"/plugins/styles/qwindowsvistastyle.dll "$stage"/styles/
# The MinGW runtime that Qt's DLLs and the window load, without its symbols.
runtime=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
for dll in "$runtime"/libstdc++-6.dll "$runtime"/libgcc_s_seh-1.dll /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll; do
  x86_64-w64-mingw32-strip --strip-unneeded -o "$stage/$(basename "$dll")" "$dll"
done
cp -r "$qt"/licenses/. "$stage"/licenses/
cp packaging/windows/README-windows.txt "$stage"/
sed -i "s/@VERSION@/$version/g" "$stage"/README-windows.txt
sed -i 's/$/\r/' "$stage"/README-windows.txt  # Notepad's line ends

# Every DLL a shipped file loads is shipped or Windows' own; each one reads
# as a well-formed PE file (a damaged export table fails here, not on a PC).
missing=""
while IFS= read -r file; do
  if ! deps=$(imports "$file" 2>&1); then
    echo "$file is not a well-formed Windows DLL or program: $deps" >&2
    exit 1
  fi
  for dll in $deps; do
    [[ -e $stage/$dll ]] || grep -qiE "$windows_own" <<<"$dll" || missing+=" $(basename "$file") needs $dll;"
  done
done < <(find "$stage" -name '*.exe' -o -name '*.dll')
if [[ -n $missing ]]; then
  echo "DLLs that are neither shipped nor Windows' own:$missing" >&2
  exit 1
fi

(cd "$build" && rm -f "$name.zip" && zip -qr9 "$name.zip" "$name")
echo "$build/$name.zip: $(du -h "$build/$name.zip" | cut -f1)"
