#!/usr/bin/env bash
# One exchange through the Windows back end (merovin-cli.exe under Wine, on
# COM5) against the Linux back end (merovin-cli), on the same simulated line,
# in turn (L W L W ...), each `watch --every 0.1 all` for SECONDS after its
# first two rounds, then Ctrl+C: a round's five queries go out back to back,
# so that Wine's start and watch's pause between rounds are left out of what
# is measured:
#  - answer: the program's own time from the request's write to the answer's
#    last byte (its metrics file, merovin_answer_seconds);
#  - request to request: from one request of a round to the next, as the
#    simulator's record has them (its clock, in ms): the answer read and
#    decoded and the next request written, on top of the answer time;
#  - processor time per exchange from /proc/PID/task/*/schedstat, taken
#    while the program polls: the program's own threads, and Wine's own
#    processes of the prefix besides it (wineserver), which the Windows
#    back end's waits and I/O go through.
# Prints one line a run, then the medians of the runs with the ratios
# Windows / Linux. Figures of one run only: compare within it.
#
#   bench/windows_exchange.sh [RUNS [SECONDS]]    (default 3 runs of each, 15 s each)
#   BAUD=9600 bench/windows_exchange.sh           the answers at the line's speed (default 0: at once)
#
# Needs build/boardsim, build/merovin-cli (BUILD_DIR) and
# ${BUILD_DIR}-windows/merovin-cli.exe (scripts/windows.sh; WINDOWS_BUILD_DIR
# names another tree, e.g. one with a change to try), and Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${1:-3}
SECONDS_EACH=${2:-15}
BAUD=${BAUD:-0}
linux_cli=$(realpath "$BUILD_DIR/merovin-cli")
boardsim=$(realpath "$BUILD_DIR/boardsim")
exe=$(realpath "${WINDOWS_BUILD_DIR:-${BUILD_DIR%/}-windows}/merovin-cli.exe")
source tests/windows/wine-prefix.sh

dir=$(mktemp -d /tmp/merovin-bench-wine.XXXXXX)
sim_pid=""
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  wine_prefix_end
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
unset DISPLAY WAYLAND_DISPLAY

"$boardsim" --steady --baud "$BAUD" --turnaround 0 --link "$dir/board" --record "$dir/frames.log" \
  >"$dir/boardsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [[ -L $dir/board ]] && break
  sleep 0.1
done
[[ -L $dir/board ]] || { cat "$dir/boardsim.log" >&2; exit 1; }
echo "Starting the Wine prefix"
wine_prefix_start "$dir" COM5 "$dir/board"
drive_c=$WINEPREFIX/drive_c
printf '[General]\r\n' >"$drive_c/none.ini"
printf '[General]\n' >"$dir/none.ini"

frames() { wc -l <"$dir/frames.log"; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
# The processes of this prefix (wineserver, services ..., and the program):
# those started with its WINEPREFIX.
prefix_pids() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}"
  done
}
sum_cpu() { local p s=0; for p in "$@"; do s=$((s + $(cpu_ns "$p"))); done; echo "$s"; }
await_frames() {  # COUNT
  for _ in $(seq 600); do
    (($(frames) >= $1)) && return 0
    sleep 0.05
  done
  echo "the program asked nothing" >&2
  exit 1
}

# One run: SIDE linux|windows; prints "SIDE answer_us request_us client_ns_per_exchange wine_ns_per_exchange".
run_once() {
  local side=$1 start pid metrics c0 w0 f0 c1 w1 f1 others=()
  start=$(frames)
  if [[ $side == linux ]]; then
    metrics=$dir/metrics.prom
    rm -f "$metrics"
    nice -n 15 "$linux_cli" --settings "$dir/none.ini" --port "$dir/board" --metrics "$metrics" \
      watch --every 0.1 all >/dev/null 2>"$dir/err" &
    pid=$!
  else
    metrics=$drive_c/metrics.prom
    rm -f "$metrics"
    WINE_RUN_SECONDS=$((SECONDS_EACH + 120)) wine_start /dev/null "$dir/err" "$exe" --settings 'C:\none.ini' \
      --port COM5 --metrics 'C:\metrics.prom' watch --every 0.1 all
    pid=$WINE_PID
  fi
  # Past the start: two rounds.
  await_frames $((start + 10))
  local client=$pid
  if [[ $side == windows ]]; then
    client=$(pgrep -P "$pid" | head -1)
    mapfile -t others < <(prefix_pids | grep -vx -e "$client" -e "$pid" | sort -u)
  fi
  f0=$(frames) c0=$(cpu_ns "$client") w0=$(sum_cpu "${others[@]}")
  sleep "$SECONDS_EACH"
  f1=$(frames) c1=$(cpu_ns "$client") w1=$(sum_cpu "${others[@]}")
  # Wine hands SIGINT on as the console's Ctrl+C; a background job's SIGINT
  # is ignored from its start on Linux, so it gets SIGTERM (the same end).
  if [[ $side == linux ]]; then kill -TERM "$pid"; else kill -INT "$pid"; fi
  wait "$pid" || { echo "$side: the program failed:" >&2; cat "$dir/err" >&2; exit 1; }
  local answer
  answer=$(awk '/^merovin_answer_seconds_sum[{ ]/ { s = $NF } /^merovin_answer_seconds_count[{ ]/ { n = $NF }
    END { printf "%.0f", 1e6 * s / n }' "$metrics")
  # Request to request within a round: a round begins with the run's first query.
  local request
  request=$(tail -n +"$((start + 1))" "$dir/frames.log" | awk '
    { split($2, t, ":"); ms = (t[1] * 3600 + t[2] * 60 + t[3]) * 1000; text = $0; sub(/.* text=/, "", text); sub(/ .*/, "", text) }
    NR == 1 { first = text }
    NR > 1 && text != first { sum += ms - last; n++ }
    { last = ms }
    END { printf "%.0f", 1000 * sum / n }')
  printf '%s %s %s %s %s\n' "$side" "$answer" "$request" $(((c1 - c0) / (f1 - f0))) $(((w1 - w0) / (f1 - f0)))
}

echo "$RUNS runs of each, ${SECONDS_EACH} s each, answers at ${BAUD/#0/once (--baud 0)}; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %12s %18s %20s %20s\n' side "answer µs" "request to req. µs" "CPU µs/exchange" "Wine's own µs/exch."
for _ in $(seq "$RUNS"); do
  for side in linux windows; do
    run_once "$side" | tee -a "$dir/runs" | awk '{ printf "%-8s %12d %18d %20.1f %20.1f\n", $1, $2, $3, $4 / 1000, $5 / 1000 }'
  done
done
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { n[$1]++; for (f = 2; f <= 5; f++) v[$1, f, n[$1]] = $f }
  END {
    split("answer request cpu wine", name, " ")
    for (f = 2; f <= 5; f++) {
      for (s = 1; s <= 2; s++) {
        side = s == 1 ? "linux" : "windows"
        for (i = 1; i <= n[side]; i++) a[i] = v[side, f, i]
        m[side] = median(a, n[side])
      }
      if (f == 5) printf "median %-8s  Linux %8.1f µs  Windows %8.1f µs\n", name[f - 1], m["linux"] / 1000, m["windows"] / 1000
      else if (f == 4) printf "median %-8s  Linux %8.1f µs  Windows %8.1f µs  ratio %.2f\n", name[f - 1], m["linux"] / 1000, m["windows"] / 1000, m["windows"] / m["linux"]
      else printf "median %-8s  Linux %8d µs  Windows %8d µs  ratio %.2f\n", name[f - 1], m["linux"], m["windows"], m["windows"] / m["linux"]
    }
  }' "$dir/runs"
