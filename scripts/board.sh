# Starts the board simulator behind a stable link and writes a settings file
# whose [Ports] section maps COM1 to it (COM2..COM8 to devices that do not
# exist, so no real port is ever opened). Sourced by ./run and
# scripts/screenshots.sh; needs BUILD_DIR. Sets BOARD_PID and SETTINGS.
#   start_board RUN_DIR
start_board() {
  local run_dir=$1
  mkdir -p "$run_dir"
  local link="$run_dir/board" log="$run_dir/boardsim.log"
  # A simulator of an earlier ./run that still runs holds the link's lock: its
  # log and link stay its own.
  if [[ -e "$link.lock" ]] && ! flock -n "$link.lock" true 2>/dev/null; then
    echo "A board simulator started from this tree still runs (pid $(head -c 20 "$link.lock" | tr -dc 0-9)) and holds $link:" >&2
    echo "end it and its console first, or build and run another tree (BUILD_DIR=...)." >&2
    return 1
  fi
  rm -f "$log"  # so that an old run's lines are never taken for this one's
  "$BUILD_DIR/boardsim" --link "$link" >"$log" 2>&1 &
  BOARD_PID=$!
  # Its first line is the device, and the link points at it; or it has ended.
  local device=""
  for _ in $(seq 50); do
    device=$(head -1 "$log" 2>/dev/null || true)  # it may not be made yet
    [[ $device == /dev/* ]] && break
    kill -0 "$BOARD_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ $device != /dev/* || $(readlink "$link" || true) != "$device" ]]; then
    cat "$log" >&2
    echo "The board simulator did not start (its output is above, also in $log)." >&2
    return 1
  fi

  # Keep [General] (the port and address chosen last time); [Ports] is ours.
  SETTINGS="$run_dir/Merovin.ini"
  local kept=""
  if [[ -f "$SETTINGS" ]]; then
    kept=$(awk 'BEGIN{skip=0} /^[[:space:]]*\[/{skip=(tolower($0) ~ /^[[:space:]]*\[ports\]/)} !skip' "$SETTINGS")
  fi
  {
    [[ -n "$kept" ]] && printf '%s\n\n' "$kept"
    echo "[Ports]"
    echo "COM1=$link"
    for n in 2 3 4 5 6 7 8; do echo "COM$n=$run_dir/no-board-on-COM$n"; done
  } >"$SETTINGS.new"
  mv "$SETTINGS.new" "$SETTINGS"
}

stop_board() {
  [[ -n "${BOARD_PID:-}" ]] && kill "$BOARD_PID" 2>/dev/null && wait "$BOARD_PID" 2>/dev/null
  BOARD_PID=
}
