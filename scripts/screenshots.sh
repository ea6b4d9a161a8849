#!/usr/bin/env bash
# Renders both pages of the console's real window offscreen, against the
# board simulator, in Czech and in English (pictures for the README):
#   docs/page1.png, docs/page2.png        Czech
#   docs/page1-en.png, docs/page2-en.png  English
# SHOTS_DIR=DIR saves them in DIR instead; QT_SCALE_FACTOR=1.5 renders the
# window at one and a half times its size, as on a high-density screen.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS="merovin boardsim"
source scripts/setup.sh
source scripts/board.sh

out=${SHOTS_DIR:-docs}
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
mkdir -p "$out"

# One start of the console per language; it saves page1.png, then
# page2.png, printing each path, and is ended when both are there.
for language in cs en; do
  suffix=""
  [[ $language == cs ]] || suffix="-$language"
  shots="$work/shots-$language"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
    "$BUILD_DIR/merovin" --settings "$SETTINGS" --language "$language" --screenshots "$shots" >"$work/out" 2>&1 &
  pid=$!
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
  kill "$pid" && wait "$pid" || true
  pid=
  for page in page1 page2; do
    mv "$shots/$page.png" "$out/$page$suffix.png"
    echo "$out/$page$suffix.png"
  done
done
