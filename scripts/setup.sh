#!/usr/bin/env bash
# Installs the Debian packages the project needs (when run as root), then
# configures and builds in ${BUILD_DIR:-build}. Sourced by ./run, which sets
# BUILD_TARGETS to the programs it starts, and by ./test, which builds
# everything, the tests included, and merovin-cli.exe in the Windows tree
# beside it, ${BUILD_DIR}-windows (build-windows beside build), where the
# test windows_cli looks for it.
set -euo pipefail
source scripts/debian-packages.sh
BUILD_DIR=${BUILD_DIR:-build}
WINDOWS_BUILD_DIR=${BUILD_DIR%/}-windows

# A tree another user built (root, say) cannot be built in or run from by
# this user: say so before anything fails half-way with "Permission denied".
check_build_dir_writable() {  # TREE
  local tree=$1 blocked="" me
  me=$(id -un)
  if [[ -e "$tree" ]]; then
    blocked=$(find "$tree" ! -writable -print -quit 2>/dev/null)
  elif [[ ! -w "$(dirname "$tree")" ]]; then
    blocked=$(dirname "$tree")
  fi
  [[ -z "$blocked" ]] && return 0
  blocked=$(realpath -m "$blocked")
  echo "$0: you ($me) cannot write to $blocked, which belongs to $(stat -c %U "$blocked")." >&2
  if [[ -e "$tree" ]]; then
    echo "The build tree $tree was made by another user. Give it to yourself (as root):" >&2
    echo "  chown -R $me: $(realpath "$tree")" >&2
    echo "or build your own tree elsewhere:" >&2
  else
    echo "This checkout is not yours to build in. Build your own tree elsewhere:" >&2
  fi
  echo "  BUILD_DIR=\$HOME/merovin-build $0" >&2
  return 1
}
BUILD_TARGETS=${BUILD_TARGETS:-}
check_build_dir_writable "$BUILD_DIR"
[[ -n "$BUILD_TARGETS" ]] || check_build_dir_writable "$WINDOWS_BUILD_DIR"

if [[ -n "$BUILD_TARGETS" ]]; then
  install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
else
  install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
  install_browser_test_modules
fi

# The tests are configured whenever GoogleTest is there, so that ./test after
# ./run goes on in the same tree; a tree made without them gets them for ./test.
testing=OFF
if package_installed libgtest-dev; then testing=ON; fi
# A new tree is built with Ninja when it is there; a tree configured before
# keeps the generator it was made with.
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake "${generator[@]}" -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$testing
elif [[ -z "$BUILD_TARGETS" ]] && grep -q '^BUILD_TESTING:BOOL=OFF' "$BUILD_DIR/CMakeCache.txt"; then
  cmake "$BUILD_DIR" -DBUILD_TESTING=ON
fi
# shellcheck disable=SC2086 # BUILD_TARGETS is a list of target names
cmake --build "$BUILD_DIR" -j "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
# ./test: the Windows build (merovin-cli, the window when a Qt for Windows is
# at hand, their tests), which the tests labelled windows run under Wine.
if [[ -z "$BUILD_TARGETS" ]]; then
  scripts/windows.sh --tests "$WINDOWS_BUILD_DIR"
fi
