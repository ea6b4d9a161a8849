#!/usr/bin/env bash
# The console against a hand-written C loop (bench/c_poll.c, the fewest
# wake-ups the line allows) and a technician's pyserial script
# (bench/pyserial_poll.py), each polling the board simulator at 9600 bit/s in
# turn (A B C A B C), and the figures side by side with their ratios; then the
# three behind a simulated USB adapter (boardsim --usb-latency) with its
# latency timer at 16 ms (no low latency) and at 1 ms (low latency). Figures
# from one run only: the machine may be shared, so compare within a run,
# never across runs.
#
#   bench/compare.sh [table]   period, processor use, wake-ups, system calls, memory (about 5 minutes)
#   bench/compare.sh memory    resident memory after 36 000 exchanges / after a minute's worth
#   bench/compare.sh log       the log page after 200 000 lines / after 1 000
#   bench/compare.sh server    tick period over the pseudo-terminal and through ser2net (raw
#                              TCP, RFC 2217) on 127.0.0.1, each against the line's bound (about 80 s)
#   bench/compare.sh paint     the console with and without painting (A B A B): what painting costs
#   bench/compare.sh ab DIR    the console of ${BUILD_DIR:-build} against the one built in DIR and the
#                              C loop, all three polling at once, each its own board (about 3 minutes)
#
# The programs come from ${BUILD_DIR:-build}. Installs python3-serial and
# strace (and ser2net for "server") when they are missing (as root); ./run needs none of them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
MODE=${1:-table}
WINDOW=${WINDOW:-12}              # seconds of each measurement
ADAPTER_WINDOW=${ADAPTER_WINDOW:-8}  # seconds of each round behind the simulated adapter
# The line's bound of one tick: 100 ms, and per query the answer at 10 bits a
# character (121 answer bytes in all) and 2 ms of rest before the request,
# except for the first, after the 100 ms.
BOUND_MS=$(awk 'BEGIN { printf "%.2f", 100 + 4 * 2 + 121 * 10 * 1000 / 9600 }')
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
  cmake --build "$BUILD_DIR" -j2 --target merovin boardsim bench_console bench_logpage c_poll >/dev/null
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

# The board on a fresh device in DIR, recording every frame it receives; a
# settings file there maps COM1 to it and every other port to nothing. BOARD
# is its process. board_in DIR BAUD [ARG...]
board_in() {
  local dir=$1 baud=$2
  shift 2
  rm -f "$dir/board" "$dir/record"
  "$BUILD_DIR/boardsim" --baud "$baud" --turnaround 0 "$@" --link "$dir/board" --record "$dir/record" >"$dir/boardsim.log" 2>&1 &
  BOARD=$!
  STARTED+=("$BOARD")
  for _ in $(seq 50); do
    [[ -e "$dir/board" ]] && break
    sleep 0.1
  done
  { echo "[Ports]"; echo "COM1=$dir/board"; for n in 2 3 4 5 6 7 8; do echo "COM$n=$dir/none$n"; done; } >"$dir/Merovin.ini"
}

start_board() { board_in "$TMP" "$@"; }  # start_board BAUD [ARG...]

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

# Sleeps of the process's first thread (the console's window thread): every
# wait that blocked is one voluntary context switch.
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/"$1"/task/"$1"/status; }

# Ticks among the record's frames FROM+1..TO: the lap queries.
ticks() { awk -v from="$1" -v to="$2" 'NR > from && NR <= to && /text="4"/ { n++ } END { print n + 0 }' "$TMP/record"; }

# Measures a polling process for SECONDS (default WINDOW): "period cpu% rss wake-ups-per-tick".
measure_polling() {
  local pid=$1 seconds=${2:-$WINDOW} f0 c0 t0 w0 f1 c1 t1 w1
  f0=$(frames); c0=$(cpu_ns "$pid"); t0=$(now_ns); w0=$(wakeups "$pid")
  sleep "$seconds"
  f1=$(frames); c1=$(cpu_ns "$pid"); t1=$(now_ns); w1=$(wakeups "$pid")
  echo "$(period_ms "$f0" "$f1") $(awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * c / t }') $(rss_mb "$pid")" \
    "$(awk -v w=$((w1 - w0)) -v n="$(ticks "$f0" "$f1")" 'BEGIN { printf "%.2f", n ? w / n : 0 }')"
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

# The polling programs, by name, on the device at $TMP/board.
start_poller() {
  case "$1" in
    console) "$BUILD_DIR/merovin" --settings "$TMP/Merovin.ini" >"$TMP/console.log" 2>&1 & ;;
    painting) "$BUILD_DIR/bench/bench_console" --settings "$TMP/Merovin.ini" >"$TMP/console.log" 2>&1 & ;;
    unpainted) "$BUILD_DIR/bench/bench_console" --settings "$TMP/Merovin.ini" --paint off >"$TMP/console.log" 2>&1 & ;;
    cloop) "$BUILD_DIR/bench/c_poll" "$TMP/board" >"$TMP/cloop.log" 2>&1 & ;;
    script) /usr/bin/python3 bench/pyserial_poll.py "$TMP/board" >"$TMP/script.log" 2>&1 & ;;
  esac
  POLLER=$!
  STARTED+=("$POLLER")
}

# One round: NAME SECONDS STRACE [BOARD ARG...]; prints
# "name|period|cpu|rss|wake-ups|calls|other".
poll_round() {
  local name=$1 seconds=$2 trace=$3
  shift 3
  start_board 9600 "$@"
  start_poller "$name"
  local pid=$POLLER
  wait_frames 10 15
  sleep 2
  read -r period cpu rss wakes <<<"$(measure_polling "$pid" "$seconds")"
  local calls="|"
  [[ $trace == strace ]] && calls=$(count_syscalls "$pid")
  stop "$pid"
  stop "$BOARD"
  echo "$name|$period|$cpu|$rss|$wakes|$calls"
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
  echo "Console ($BUILD_DIR/merovin, offscreen), bench/c_poll.c and bench/pyserial_poll.py against"
  echo "boardsim --baud 9600 --turnaround 0, the default five queries; rounds A B C A B C of ${WINDOW} s each,"
  echo "then each behind boardsim --usb-latency 16 and 1 for ${ADAPTER_WINDOW} s."
  local results="$TMP/results"
  : >"$results"
  for round in 1 2; do
    for name in console cloop script; do
      poll_round "$name" "$WINDOW" "$([[ $name == console ]] && echo strace || echo no)" >>"$results"
      tail -n 1 "$results"
    done
  done
  stop_round >>"$results"
  tail -n 1 "$results"
  for latency in 16 1; do
    for name in console cloop script; do
      echo "usb$latency-$(poll_round "$name" "$ADAPTER_WINDOW" no --usb-latency "$latency")" >>"$results"
      tail -n 1 "$results"
    done
  done
  echo
  awk -F'|' -v bound="$BOUND_MS" '
    function pct(x) { return sprintf("%.2f %%", x) }
    $1 ~ /^(console|cloop|script)$/ {
      k = $1; n[k]++; p[k] += $2; c[k] += $3; r[k] += $4; w[k] += $5
      if (k == "console") { calls[n[k]] = $6; other += $7 }
      lo = k "lo"; hi = k "hi"
      if (n[k] == 1 || $3 < c[lo]) c[lo] = $3
      if (n[k] == 1 || $3 > c[hi]) c[hi] = $3
    }
    $1 ~ /^usb/ { split($1, a, "-"); up[a[1], a[2]] = $2; uw[a[1], a[2]] = $5 }
    $1 == "stopped" { stopped = $2; after = $3 }
    END {
      for (k in n) { p[k] /= n[k]; c[k] /= n[k]; r[k] /= n[k]; w[k] /= n[k] }
      printf "| Figure | console | C loop | pyserial script | console / C loop | console / script |\n|---|---|---|---|---|---|\n"
      printf "| tick period / line bound (%.2f ms) | %.3f (%.1f ms) | %.3f (%.1f ms) | %.3f (%.1f ms) | %.3f | %.3f |\n", bound,
        p["console"] / bound, p["console"], p["cloop"] / bound, p["cloop"], p["script"] / bound, p["script"],
        p["console"] / p["cloop"], p["console"] / p["script"]
      printf "| process CPU while polling (mean; rounds) | %s (%.2f, %.2f) | %s (%.2f, %.2f) | %s (%.2f, %.2f) | %.2f | %.2f |\n",
        pct(c["console"]), c["consolelo"], c["consolehi"], pct(c["cloop"]), c["clooplo"], c["cloophi"],
        pct(c["script"]), c["scriptlo"], c["scripthi"], c["console"] / c["cloop"], c["console"] / c["script"]
      printf "| wake-ups per tick (first thread) | %.2f | %.2f | %.2f | | |\n", w["console"], w["cloop"], w["script"]
      printf "| process CPU after \"Stop\" | %s (%d frames meanwhile) | — | — | | |\n", pct(stopped), after
      printf "| system calls per exchange, window thread | %s (round 2: %s) | — | — | | |\n", calls[1], calls[2]
      printf "| system calls per exchange, other threads | %.2f | — | — | | |\n", other / n["console"]
      printf "| resident memory | %.1f MB | %.1f MB | %.1f MB | | |\n", r["console"], r["cloop"], r["script"]
      for (i = 1; i <= 2; i++) {
        l = i == 1 ? "usb16" : "usb1"
        printf "| behind an adapter, latency timer %s ms: period / line bound (wake-ups per tick) | %.3f (%.2f) | %.3f (%.2f) | %.3f (%.2f) | %.3f | %.3f |\n",
          substr(l, 4), up[l, "console"] / bound, uw[l, "console"], up[l, "cloop"] / bound, uw[l, "cloop"],
          up[l, "script"] / bound, uw[l, "script"], up[l, "console"] / up[l, "cloop"], up[l, "console"] / up[l, "script"]
      }
    }' "$results"
}

paint() {
  echo "bench_console against boardsim --baud 9600 --turnaround 0, with its painting and without"
  echo "(setUpdatesEnabled(false) after the window is shown), rounds A B A B of ${WINDOW} s."
  local results="$TMP/results"
  : >"$results"
  for round in 1 2; do
    for name in painting unpainted; do
      poll_round "$name" "$WINDOW" no >>"$results"
      tail -n 1 "$results"
    done
  done
  awk -F'|' '{ n[$1]++; c[$1] += $3 } END {
      printf "process CPU: painting %.3f %%, not painting %.3f %%, painting takes %.0f %%\n",
        c["painting"] / n["painting"], c["unpainted"] / n["unpainted"],
        100 * (1 - c["unpainted"] / n["unpainted"] / (c["painting"] / n["painting"])) }' "$results"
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

# Every program of a list polling at once, each on a board of its own, so
# that all of them see the same load: the machine's noise moves them together
# and their ratios hold better than those of rounds taken in turn.
# ab_start COMMAND... (the words @INI and @DEV stand for the settings file
# and the device).
AB_PIDS=()
AB_DIRS=()
ab_start() {
  local dir="$TMP/ab${#AB_PIDS[@]}"
  mkdir "$dir"
  board_in "$dir" 9600
  local args=() a
  for a in "$@"; do
    a=${a//@INI/$dir/Merovin.ini}
    args+=("${a//@DEV/$dir/board}")
  done
  "${args[@]}" >"$dir/out.log" 2>&1 &
  STARTED+=("$!")
  AB_PIDS+=("$!")
  AB_DIRS+=("$dir")
}

# Lap queries (ticks) a board of ab_start has received so far.
laps() { grep -c 'text="4"' "$1/record" || true; }

ab() {
  local other=${1:?usage: $0 ab OTHER_BUILD_DIR}
  [[ -x "$other/merovin" ]] || { echo "no console built in $other" >&2; exit 1; }
  local rounds=${ROUNDS:-5} seconds=${WINDOW:-30}
  echo "The console of $BUILD_DIR (A), the one of $other (B) and bench/c_poll.c (C) polling at once,"
  echo "each against its own boardsim --baud 9600 --turnaround 0; $rounds rounds of $seconds s."
  echo "Per round: processor time per tick (all threads, schedstat) and wake-ups per tick."
  ab_start "$BUILD_DIR/merovin" --settings @INI
  ab_start "$other/merovin" --settings @INI
  ab_start "$BUILD_DIR/bench/c_poll" @DEV
  sleep 6
  local results="$TMP/results" i r
  : >"$results"
  for r in $(seq "$rounds"); do
    local c0=() t0=() w0=()
    for i in "${!AB_PIDS[@]}"; do
      c0[i]=$(cpu_ns "${AB_PIDS[i]}"); t0[i]=$(laps "${AB_DIRS[i]}"); w0[i]=$(wakeups "${AB_PIDS[i]}")
    done
    sleep "$seconds"
    local line="$r"
    for i in "${!AB_PIDS[@]}"; do
      local c=$(($(cpu_ns "${AB_PIDS[i]}") - c0[i])) t=$(($(laps "${AB_DIRS[i]}") - t0[i])) w=$(($(wakeups "${AB_PIDS[i]}") - w0[i]))
      line+=" $(awk -v c="$c" -v t="$t" -v w="$w" 'BEGIN { printf "%.1f %.2f", t ? c / t / 1000 : 0, t ? w / t : 0 }')"
    done
    echo "$line" >>"$results"
  done
  awk 'BEGIN { printf "| round | A: µs a tick (wake-ups) | B | C loop | B / A | A / C | B / C |\n|---|---|---|---|---|---|---|\n" }
    { printf "| %d | %.0f (%.2f) | %.0f (%.2f) | %.0f (%.2f) | %.3f | %.2f | %.2f |\n", $1, $2, $3, $4, $5, $6, $7, $4 / $2, $2 / $6, $4 / $6
      a += $2; b += $4; c += $6; wa += $3; wb += $5; wc += $7; n++ }
    END { printf "| mean | %.0f (%.2f) | %.0f (%.2f) | %.0f (%.2f) | %.3f | %.2f | %.2f |\n", a / n, wa / n, b / n, wb / n, c / n, wc / n, b / a, a / c, b / c }' "$results"
}

install_missing
build
case "$MODE" in
  table) table ;;
  memory) memory ;;
  log) "$BUILD_DIR/bench/bench_logpage" ;;
  server) server ;;
  paint) paint ;;
  ab) ab "${2:-}" ;;
  *) echo "usage: $0 [table|memory|log|server|paint|ab DIR]" >&2; exit 2 ;;
esac
