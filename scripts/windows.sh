#!/usr/bin/env bash
# Cross-builds merovin-cli for Windows x86_64 with Debian's MinGW-w64 into
# build-windows/merovin-cli.exe: one static program that loads no DLL beyond
# Windows' own (checked below), so it runs from any folder as it is.
# Installs what it needs as root (the compiler, and Wine for
# tests/windows/run-cli.sh). The Windows build makes only merovin-cli: no
# window yet, no serve, no simulator.
#   scripts/windows.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}

source scripts/debian-packages.sh
install_missing "${WINDOWS_PACKAGES[@]}"

# Unity batches are left off: a batch would put windows.h's macros before
# files that never include it.
nice -n 15 cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMEROVIN_FAST_BUILD=OFF
nice -n 15 cmake --build "$build" -j2 --target merovin-cli

# Static: every DLL it loads is one that every Windows has.
exe=$build/merovin-cli.exe
unexpected=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}' |
  grep -viE '^(kernel32|advapi32|bcrypt|shell32|ws2_32|msvcrt)\.dll$' || true)
if [[ -n $unexpected ]]; then
  echo "$exe loads DLLs that Windows does not have by itself: $unexpected" >&2
  exit 1
fi
echo "$exe: static, loads only Windows' own DLLs"
