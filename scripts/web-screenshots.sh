#!/usr/bin/env bash
# Pictures of serve's browser console for docs/site.md: the page as an
# operator sees it against the board simulator's two boards (0 and 3), in
# headless Chromium, on a desktop (1280x800) and on a phone (390x844):
#   docs/web/desktop.png, docs/web/phone.png, docs/web/phone-board.png           Czech
#   docs/web/desktop-en.png, docs/web/phone-en.png, docs/web/phone-board-en.png  English
# (phone-board: the phone's page scrolled to the chosen board's controls)
# SHOTS_DIR=DIR saves them in DIR instead.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS="merovin-cli boardsim"
source scripts/setup.sh
install_missing chromium
install_browser_test_modules

out=$(realpath -m "${SHOTS_DIR:-docs/web}")
node tests/browser/screenshots.mjs --cli "$BUILD_DIR/merovin-cli" --sim "$BUILD_DIR/boardsim" --out "$out"
