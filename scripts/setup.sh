#!/usr/bin/env bash
# Installs the Debian packages the project needs (when run as root), then
# configures and builds in ${BUILD_DIR:-build}. Sourced by ./run, which sets
# BUILD_TARGETS to the programs it starts, and by ./test, which builds
# everything, the tests included.
set -euo pipefail
source scripts/debian-packages.sh

BUILD_TARGETS=${BUILD_TARGETS:-}
if [[ -n "$BUILD_TARGETS" ]]; then
  install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
else
  install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
fi

# The tests are configured whenever GoogleTest is there, so that ./test after
# ./run goes on in the same tree; a tree made without them gets them for ./test.
BUILD_DIR=${BUILD_DIR:-build}
testing=OFF
if package_installed libgtest-dev; then testing=ON; fi
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$testing
elif [[ -z "$BUILD_TARGETS" ]] && grep -q '^BUILD_TESTING:BOOL=OFF' "$BUILD_DIR/CMakeCache.txt"; then
  cmake "$BUILD_DIR" -DBUILD_TESTING=ON
fi
# shellcheck disable=SC2086 # BUILD_TARGETS is a list of target names
cmake --build "$BUILD_DIR" -j "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
