#!/usr/bin/env bash
# Builds the Debian packages in build-deb/, one a program: merovin (the
# console window), merovin-cli (the command-line tool with serve and its unit)
# and merovin-boardsim (the simulator), each merovin*_<version>_amd64.deb.
# Installs what building and packaging need (as root), builds the programs and
# their man pages without the tests, and runs cpack.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build-deb}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DMEROVIN_MAN_PAGES=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
rm -f "$BUILD_DIR"/merovin*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
ls "$BUILD_DIR"/merovin*.deb
