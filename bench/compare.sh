#!/usr/bin/env bash
# The console against a technician's pyserial script (bench/pyserial_poll.py),
# each polling the board simulator at 9600 bit/s in turn (A B A B), and the
# figures side by side with their ratios. Figures from one run only: the
# machine may be shared, so compare within a run, never across runs.
#
#   bench/compare.sh [table]   tick period, processor use, system calls, memory (about 100 s)
#   bench/compare.sh memory    resident memory after 36 000 exchanges / after a minute's worth
#   bench/compare.sh log       the log page after 200 000 lines / after 1 000
#   bench/compare.sh server    tick period over the pseudo-terminal and through ser2net (raw
#                              TCP, RFC 2217) on 127.0.0.1, each against the line's bound (about 80 s)
#
# The programs come from ${BUILD_DIR:-build}. Installs python3-serial and
# strace (and ser2net for "server") when they are missing (as root); ./run needs none of them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
MODE=${1:-table}
WINDOW=${WINDOW:-12}  # seconds of each measurement
# The line's bound of one tick: 100 ms, and per query 2 ms before the request
# and the answer at 10 bits a character (121 answer bytes in all).
BOUND_MS=$(awk 'BEGIN { printf "%.2f", 100 + 5 * 2 + 121 * 10 * 1000 / 9600 }')
# The exchanges of one minute's polling at that bound.
MINUTE_EXCHANGES=$(awk -v b="$BOUND_MS" 'BEGIN { printf "%d", 60000 / b * 5 }')

install_missing() {
  local missing=()
  for p in python3-serial strace ser2net; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "The benchmark needs: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; }
}

build() {
  [[ -f "$BUILD_DIR/CMakeCache.txt" ]] || cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target merovin boardsim bench_console bench_logpage >/dev/null
}

TMP=$(mktemp -d /tmp/merovin-bench.XXXXXX)
export XDG_RUNTIME_DIR="$TMP/xdg" QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"
STARTED=()
cleanup() {
  for p in "${STARTED[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The board on a fresh device, recording every frame it receives; a settings
# file maps COM1 to it and every other port to nothing.
start_board() {
  rm -f "$TMP/board" "$TMP/record"
  "$BUILD_DIR/boardsim" --baud "$1" --turnaround 0 --link "$TMP/board" --record "$TMP/record" >"$TMP/boardsim.log" 2>&1 &
  BOARD=$!
  STARTED+=("$BOARD")
  for _ in $(seq 50); do
    [[ -e "$TMP/board" ]] && break
    sleep 0.1
  done
  { echo "[Ports]"; echo "COM1=$TMP/board"; for n in 2 3 4 5 6 7 8; do echo "COM$n=$TMP/none$n"; done; } >"$TMP/Merovin.ini"
}

frames() { [[ -f "$TMP/record" ]] && wc -l <"$TMP/record" || echo 0; }

wait_frames() {  # count, seconds
  local end=$((SECONDS + $2))
  while (($(frames) < $1)); do
    ((SECONDS < end)) || { echo "the board received $(frames) frames, not $1" >&2; exit 1; }
    sleep 0.2
  done
}

now_ns() { date +%s%N; }
# Processor time of every thread of the process, in ns.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$1"/status; }

# Interquartile mean of the gaps between lap queries (the first query of a
# tick) among the record's frames FROM+1..TO, in ms.
period_ms() {
  awk -v from="$1" -v to="$2" 'NR > from && NR <= to && /text="4"/ {
      split($2, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]
      if (have) { d = s - last; if (d < 0) d += 86400; print d * 1000 }
      last = s; have = 1 }' "$TMP/record" | sort -n |
    awk '{ v[NR] = $1 } END { lo = int(NR / 4) + 1; hi = NR - int(NR / 4); for (i = lo; i <= hi; i++) { s += v[i]; n++ }
                              printf "%.2f", n ? s / n : 0 }'
}

# Measures a polling process for WINDOW seconds: "period cpu% rss".
measure_polling() {
  local pid=$1 f0 c0 t0 f1 c1 t1
  f0=$(frames); c0=$(cpu_ns "$pid"); t0=$(now_ns)
  sleep "$WINDOW"
  f1=$(frames); c1=$(cpu_ns "$pid"); t1=$(now_ns)
  echo "$(period_ms "$f0" "$f1") $(awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * c / t }') $(rss_mb "$pid")"
}

# System calls of the window's thread per frame the board received, over
# WINDOW seconds of strace: "per-exchange breakdown|other threads per exchange".
count_syscalls() {
  local pid=$1 f0 f1 tracer
  f0=$(frames)
  strace -ff -qq -o "$TMP/strace" -p "$pid" &
  tracer=$!
  sleep "$WINDOW"
  kill -INT "$tracer"
  wait "$tracer" 2>/dev/null || true
  f1=$(frames)
  local n=$((f1 - f0))
  local total each other
  total=$(grep -cv '^[-+][-+][-+]' "$TMP/strace.$pid")
  # "13.6 ioctl, 4.6 poll, ...", the most frequent first
  each=$(grep -v '^[-+][-+][-+]' "$TMP/strace.$pid" | sed 's/(.*//' | sort | uniq -c | sort -rn |
    awk -v n="$n" '$1 / n >= 0.05 { printf "%s%.1f %s", sep, $1 / n, $2; sep = ", " }')
  other=$(cat "$TMP"/strace.* | grep -cv '^[-+][-+][-+]')
  other=$(awk -v all="$other" -v mine="$total" -v n="$n" 'BEGIN { printf "%.2f", (all - mine) / n }')
  rm -f "$TMP"/strace.*
  echo "$(awk -v t="$total" -v n="$n" 'BEGIN { printf "%.1f", t / n }'): $each|$other"
}

console_round() {
  start_board 9600
  "$BUILD_DIR/merovin" --settings "$TMP/Merovin.ini" >"$TMP/console.log" 2>&1 &
  local pid=$!
  STARTED+=("$pid")
  wait_frames 10 15
  sleep 2
  read -r period cpu rss <<<"$(measure_polling "$pid")"
  local calls
  calls=$(count_syscalls "$pid")
  stop "$pid"
  stop "$BOARD"
  echo "console|$period|$cpu|$rss|$calls"
}

script_round() {
  start_board 9600
  /usr/bin/python3 bench/pyserial_poll.py "$TMP/board" >"$TMP/script.log" 2>&1 &
  local pid=$!
  STARTED+=("$pid")
  wait_frames 10 15
  sleep 2
  read -r period cpu rss <<<"$(measure_polling "$pid")"
  stop "$pid"
  stop "$BOARD"
  echo "script|$period|$cpu|$rss"
}

# Polls for a while, presses "Stop", and measures the quiet process.
stop_round() {
  start_board 9600
  "$BUILD_DIR/bench/bench_console" --settings "$TMP/Merovin.ini" --stop-after 5 >"$TMP/stop.log" 2>&1 &
  local pid=$!
  STARTED+=("$pid")
  local end=$((SECONDS + 20))
  until grep -q stopped "$TMP/stop.log"; do
    ((SECONDS < end)) || { echo "bench_console did not press Stop" >&2; exit 1; }
    sleep 0.2
  done
  sleep 1  # the tick that was running ends
  local f0 c0 t0
  f0=$(frames); c0=$(cpu_ns "$pid"); t0=$(now_ns)
  sleep "$WINDOW"
  local cpu
  cpu=$(awk -v c=$(($(cpu_ns "$pid") - c0)) -v t=$(($(now_ns) - t0)) 'BEGIN { printf "%.3f", 100 * c / t }')
  echo "stopped|$cpu|$(($(frames) - f0))"
  stop "$pid"
  stop "$BOARD"
}

table() {
  echo "Console ($BUILD_DIR/merovin, offscreen) and bench/pyserial_poll.py against boardsim --baud 9600"
  echo "--turnaround 0, the default five queries; rounds A B A B of ${WINDOW} s each."
  local results="$TMP/results"
  : >"$results"
  for round in 1 2; do
    console_round >>"$results"
    tail -n 1 "$results"
    script_round >>"$results"
    tail -n 1 "$results"
  done
  stop_round >>"$results"
  tail -n 1 "$results"
  echo
  awk -F'|' -v bound="$BOUND_MS" '
    function pct(x) { return sprintf("%.2f %%", x) }
    $1 == "console" { n++; cp += $2; cc += $3; cr += $4; calls[n] = $5; other += $6 }
    $1 == "script" { m++; sp += $2; sc += $3; sr += $4 }
    $1 == "stopped" { stopped = $2; after = $3 }
    END {
      cp /= n; cc /= n; cr /= n; sp /= m; sc /= m; sr /= m
      printf "| Figure | console | pyserial script | console / script |\n|---|---|---|---|\n"
      printf "| tick period / line bound (%.2f ms) | %.3f (%.1f ms) | %.3f (%.1f ms) | %.3f |\n", bound, cp / bound, cp, sp / bound, sp, cp / sp
      printf "| process CPU while polling | %s of a core | %s | %.3f (1/%.1f) |\n", pct(cc), pct(sc), cc / sc, sc / cc
      printf "| process CPU after \"Stop\" | %s (%d frames meanwhile) | — | |\n", pct(stopped), after
      printf "| system calls per exchange, window thread | %s (round 2: %s) | — | |\n", calls[1], calls[2]
      printf "| system calls per exchange, other threads | %.2f | — | |\n", other / n
      printf "| resident memory | %.1f MB | %.1f MB | %.2f |\n", cr, sr, cr / sr
    }' "$results"
}

memory() {
  local target=36000
  echo "Resident memory of the console (bench_console: the window polling at a 1 ms interval)"
  echo "against boardsim --baud 0: after $MINUTE_EXCHANGES exchanges (a minute's polling at the line's"
  echo "pace) and after $target."
  start_board 0
  "$BUILD_DIR/bench/bench_console" --settings "$TMP/Merovin.ini" --interval 1 >"$TMP/memory.log" 2>&1 &
  local pid=$!
  STARTED+=("$pid")
  wait_frames "$MINUTE_EXCHANGES" 60
  local first
  first=$(rss_mb "$pid")
  echo "after $(frames) exchanges: $first MB"
  wait_frames "$target" 900
  local last
  last=$(rss_mb "$pid")
  echo "after $(frames) exchanges: $last MB"
  awk -v a="$first" -v b="$last" 'BEGIN { printf "ratio: %.3f\n", b / a }'
  stop "$pid"
  stop "$BOARD"
}

# One console round with COM1 over the pseudo-terminal (pty) or through
# ser2net on a free port of 127.0.0.1 (raw, rfc2217): "server|how|period|cpu".
server_round() {
  start_board 9600
  local com1="$TMP/board" ser=""
  if [[ $1 != pty ]]; then
    local port accepter=tcp
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    [[ $1 == rfc2217 ]] && accepter="telnet(rfc2217),tcp"
    printf 'connection: &board\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n  options:\n    mdns: false\n' \
      "$accepter" "$port" "$(readlink -f "$TMP/board")" >"$TMP/ser2net.yaml"
    ser2net -n -u -c "$TMP/ser2net.yaml" -P "$TMP/ser2net.pid" >"$TMP/ser2net.log" 2>&1 &
    ser=$!
    STARTED+=("$ser")
    local hex
    hex=$(printf '0100007F:%04X' "$port")
    for _ in $(seq 50); do
      awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp && break
      sleep 0.1
    done
    com1="$([[ $1 == rfc2217 ]] && echo rfc2217 || echo tcp)://127.0.0.1:$port"
  fi
  sed -i "s|^COM1=.*|COM1=$com1|" "$TMP/Merovin.ini"
  "$BUILD_DIR/merovin" --settings "$TMP/Merovin.ini" >"$TMP/console.log" 2>&1 &
  local pid=$!
  STARTED+=("$pid")
  wait_frames 10 15
  sleep 2
  read -r period cpu rss <<<"$(measure_polling "$pid")"
  echo "server|$1|$period|$cpu"
  stop "$pid"
  [[ -n "$ser" ]] && stop "$ser"
  stop "$BOARD"
}

server() {
  echo "Console ($BUILD_DIR/merovin, offscreen) against boardsim --baud 9600 --turnaround 0, COM1 over"
  echo "the pseudo-terminal and through ser2net on 127.0.0.1; rounds A B C A B C of ${WINDOW} s each."
  local results="$TMP/results"
  : >"$results"
  for round in 1 2; do
    for how in pty raw rfc2217; do
      server_round "$how" >>"$results"
      tail -n 1 "$results"
    done
  done
  echo
  awk -F'|' -v bound="$BOUND_MS" '
    { p[$2] += $3 / 2; c[$2] += $4 / 2 }
    END {
      printf "| COM1 | tick period / line bound (%.2f ms) | / over the pseudo-terminal | process CPU |\n|---|---|---|---|\n", bound
      split("pty raw rfc2217", order, " ")
      for (i = 1; i <= 3; i++) { k = order[i]
        printf "| %s | %.3f (%.1f ms) | %.3f | %.2f %% |\n", k, p[k] / bound, p[k], p[k] / p["pty"], c[k] }
    }' "$results"
}

install_missing
build
case "$MODE" in
  table) table ;;
  memory) memory ;;
  log) "$BUILD_DIR/bench/bench_logpage" ;;
  server) server ;;
  *) echo "usage: $0 [table|memory|log|server]" >&2; exit 2 ;;
esac
