#!/usr/bin/env bash
# Builds the Debian package build-deb/merovin_<version>_amd64.deb: installs
# what building and packaging need (as root), builds the programs and their
# man pages without the tests, and runs cpack.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build-deb}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DMEROVIN_MAN_PAGES=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
rm -f "$BUILD_DIR"/merovin_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
ls "$BUILD_DIR"/merovin_*.deb
