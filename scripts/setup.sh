#!/usr/bin/env bash
# Installs the Debian packages the project needs (when run as root), then
# configures and builds in ${BUILD_DIR:-build}. Sourced by ./run and ./test.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
need_packages "${BASE_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
