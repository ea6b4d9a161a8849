#!/usr/bin/env bash
# Renders both pages of the console's real window offscreen into
# docs/page1.png and docs/page2.png (pictures for the README).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS="merovin boardsim"
source scripts/setup.sh
source scripts/board.sh

work=$(mktemp -d)
chmod 700 "$work"
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  stop_board
  rm -rf "$work"
}
trap cleanup EXIT

# The console on COM1, talking to the board simulator.
start_board "$work"

mkdir -p docs
rm -f docs/page1.png docs/page2.png
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
  "$BUILD_DIR/merovin" --settings "$SETTINGS" --screenshots "$PWD/docs" >"$work/out" 2>&1 &
pid=$!

# The program saves page1.png, then page2.png, printing each path.
for _ in $(seq 300); do
  grep -q 'page2\.png' "$work/out" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    pid=
    cat "$work/out" >&2
    echo "The console ended before it saved the pictures." >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q 'page2\.png' "$work/out"; then
  cat "$work/out" >&2
  echo "No pictures after 30 s." >&2
  exit 1
fi
grep '\.png$' "$work/out"
