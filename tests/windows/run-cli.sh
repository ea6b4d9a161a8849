#!/usr/bin/env bash
# merovin-cli.exe (scripts/windows.sh) under Wine against the board simulator:
# a fresh Wine prefix whose only COM port, COM5, is the simulator's
# pseudo-terminal; one-shots, a scan of two boards, a Czech display text in
# Windows-1250 on the line, the port list, the settings, device servers
# (ser2net on loopback), what the Windows build leaves out, and the
# simulator stopped mid-run (an adapter pulled).
# Prints "N passed, N failed"; the status is 0 only when none failed.
#   [VERBOSE=1] tests/windows/run-cli.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "${1:-$root/build-windows}")/merovin-cli.exe
boardsim=$(realpath "${2:-$root/build}")/boardsim
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for f in "$exe" "$boardsim" "$wine" "$wineserver"; do
  [[ -x $f ]] || { echo "missing: $f (scripts/windows.sh builds the .exe; cmake --build build --target boardsim)" >&2; exit 2; }
done

dir=$(mktemp -d /tmp/merovin-wine.XXXXXX)
export WINEPREFIX=$dir/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
sim_pid=""
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [[ -d $WINEPREFIX ]] && "$wineserver" -k >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

passed=0 failed=0
# VERBOSE=1 shows the first lines of what each passing case printed.
pass() {
  passed=$((passed + 1))
  echo "ok   $1"
  [[ -n ${VERBOSE:-} ]] && printf '%s\n%s\n' "${out:-}" "${err:-}" | grep -v '^$' | head -3 | sed 's/^/     | /'
  return 0
}
fail() { failed=$((failed + 1)); echo "FAIL $1"; shift; printf '     %s\n' "$@"; }

# The simulator: boards 0 and 3 on one line, behind a stable link, every
# request frame recorded.
start_board() {  # [BOARDSIM OPTIONS...]
  rm -f "$dir/board"
  nice -n 15 "$boardsim" --addresses 0,3 --link "$dir/board" --record "$dir/frames.log" "$@" >"$dir/boardsim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [[ -L $dir/board ]] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the simulator did not start:" >&2
  cat "$dir/boardsim.log" >&2
  exit 2
}
start_board

# The prefix, with one Wine server for the whole run: Wine's mount manager
# maps the machine's serial ports (com1 -> /dev/ttyS0, the machine's console)
# when a server starts, so the server is started persistent before the boot
# and stays, and every mapping but COM5 is removed before anything runs.
mkdir -p "$WINEPREFIX"
# Its own diagnostics (an object dump when the simulator hangs up the
# terminal under it) go to a file of their own.
nice -n 15 "$wineserver" -p >"$dir/wineserver.log" 2>&1
nice -n 15 "$wine" wineboot -i >"$dir/wineboot.log" 2>&1
find "$WINEPREFIX/dosdevices" -maxdepth 1 -iname 'com*' -exec rm -f {} +
ln -s "$dir/board" "$WINEPREFIX/dosdevices/com5"
only_com5() {
  local maps
  maps=$(cd "$WINEPREFIX/dosdevices" && ls -d -- [cC][oO][mM]* 2>/dev/null | tr '\n' ' ')
  [[ $maps == "com5 " ]]
}

# Runs the program in the prefix: stdout in $out, stderr in $err, status in
# $status. Refuses (and ends the run) while another COM port is mapped.
run() {
  if ! only_com5; then
    echo "the prefix maps other COM ports than com5: $(ls "$WINEPREFIX/dosdevices")" >&2
    exit 2
  fi
  nice -n 15 timeout 60 "$wine" "$exe" "$@" >"$dir/out" 2>"$dir/err"
  status=$?
  out=$(tr -d '\r' <"$dir/out")
  err=$(tr -d '\r' <"$dir/err")
}
# The port driver's list, as Windows has it: COM5 alone.
reg() { nice -n 15 "$wine" reg "$@" >/dev/null 2>&1; }
only_com5 && reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f && \
  reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial4' /d COM5 /f

drive_c=$WINEPREFIX/drive_c
settings='C:\merovin-test.ini'
printf '[General]\r\n' >"$drive_c/merovin-test.ini"
cli() { run --settings "$settings" --port COM5 "$@"; }

expect() {  # NAME WANTED-STATUS PATTERN-ON-STDOUT PATTERN-ON-STDERR
  local name=$1 want=$2 out_pattern=$3 err_pattern=$4
  if [[ $status == "$want" ]] && grep -Eq -- "$out_pattern" <<<"$out" && grep -Eq -- "$err_pattern" <<<"$err"; then
    pass "$name"
  else
    fail "$name" "status $status (wanted $want)" "stdout: $out" "stderr: $err"
  fi
}
frames() { wc -l <"$dir/frames.log"; }

cli read temp
expect "read temp" 0 '^temp [0-9]+\.[0-9]{2}' '^$'

cli read all
expect "read all" 0 '^clock ' '^$'
for field in temp inputs0 inputs1 stopwatch0 lap00; do
  grep -q "^$field " <<<"$out" || fail "read all: $field" "stdout: $out"
done

before=$(frames)
cli start 0
after=$(frames)
# The start of stopwatch 0 is "5" to board 0: 01 30 35 0D 72.
if [[ $status == 0 ]] && tail -n $((after - before)) "$dir/frames.log" | grep -q ' 01 30 35 0D 72 '; then
  pass "start 0: one frame 01 30 35 0D 72"
else
  fail "start 0" "status $status" "stderr: $err" "frames: $(tail -n 3 "$dir/frames.log")"
fi

cli scan
expect "scan: boards 0 and 3" 0 '(^|[^0-9])0([^0-9]|$)' '^$'
grep -Eq '(^|[^0-9])3([^0-9]|$)' <<<"$out" || fail "scan: board 3" "stdout: $out"

# The text goes out in the board's Windows-1250, from a UTF-8 command line.
text="Žluťoučký kůň úpěl"
want=$(printf '%s' "$text" | iconv -f UTF-8 -t WINDOWS-1250 | od -An -tx1 | tr -d '\n' | tr a-f A-F | sed 's/^ //;s/  */ /g')
cli text "$text"
if [[ $status == 0 ]] && tail -n 1 "$dir/frames.log" | grep -qF " $want 0D "; then
  pass "text in Windows-1250 on the line: $want"
else
  fail "text in Windows-1250" "status $status" "stderr: $err" "wanted bytes: $want" "last frame: $(tail -n 1 "$dir/frames.log")"
fi
before=$(frames)
cli text "日本"
after=$(frames)
if [[ $status == 2 && $before == "$after" ]]; then
  pass "text the board cannot show: status 2, nothing sent"
else
  fail "unshowable text" "status $status" "stderr: $err" "frames before $before, after $after"
fi

# COM1 of the settings is COM5 ([Ports] COM1=COM5, as the window maps it).
printf '[General]\r\nCOM=0\r\n[Ports]\r\nCOM1=COM5\r\n' >"$drive_c/merovin-ports.ini"
run --settings 'C:\merovin-ports.ini' --com 1 read temp
expect "--com 1 through [Ports] COM1=COM5" 0 '^temp ' '^$'
run --settings 'C:\merovin-ports.ini' ports
expect "ports: COM5, COM1 of the settings" 0 '^COM5 .*COM1' '^$'

cli watch --every 0.2 --count 3 --metrics 'C:\metrics.prom' temp
rows=$(grep -c ':' <<<"$out")
if [[ $status == 0 && $rows -ge 3 ]] && grep -q '^merovin_' "$drive_c/metrics.prom" 2>/dev/null \
  && ! ls "$drive_c"/.metrics.prom.*.new >/dev/null 2>&1; then
  pass "watch: 3 rows, the metrics file replaced whole"
else
  fail "watch --metrics" "status $status" "stdout: $out" "stderr: $err" "metrics: $(head -3 "$drive_c/metrics.prom" 2>&1)"
fi

run --help
expect "the default settings file: %APPDATA%\\merovin\\Merovin.ini" 0 'AppData.Roaming.merovin.Merovin\.ini' '^$'
# Without --settings and --port: the port of that file's [General] COM=
# through its [Ports], as the window would take it.
appdata=$(find "$drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -1)
mkdir -p "$appdata/merovin"
printf '[General]\r\nCOM=2\r\nADR=3\r\n[Ports]\r\nCOM3=COM5\r\n' >"$appdata/merovin/Merovin.ini"
run read temp
expect "the port and address of %APPDATA%\\merovin\\Merovin.ini (COM3=COM5, board 3)" 0 '^temp ' '^$'
tail -n 1 "$dir/frames.log" | grep -q ' 01 33 49 0D 89 ' || fail "the settings' address 3 on the line" "$(tail -n 1 "$dir/frames.log")"

cli serve --mqtt mqtt://127.0.0.1
expect "serve: not on Windows, status 2" 2 '^$' 'serve is not available on Windows'

# Device servers: ser2net on loopback between a TCP port and the simulator's
# line, raw and with RFC 2217 (Winsock under Wine is the host's sockets).
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { grep -q "0100007F:$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }
if [[ -x /usr/sbin/ser2net ]]; then
  raw_port=$(free_port) rfc_port=$(free_port) closed_port=$(free_port)
  for c in "raw tcp $raw_port" "rfc telnet(rfc2217),tcp $rfc_port"; do
    read -r name accepter port <<<"$c"
    printf 'connection: &%s\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n  options:\n    kickolduser: true\n    mdns: false\n\n' \
      "$name" "$accepter" "$port" "$dir/board"
  done >"$dir/ser2net.yaml"
  /usr/sbin/ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
  ser2net_pid=$!
  for _ in $(seq 100); do
    listening "$raw_port" && listening "$rfc_port" && break
    sleep 0.1
  done
  run --settings "$settings" --port "tcp://127.0.0.1:$raw_port" read temp
  expect "a device server, raw TCP (Winsock)" 0 '^temp [0-9]' '^$'
  run --settings "$settings" --port "rfc2217://127.0.0.1:$rfc_port" read temp
  expect "a device server, RFC 2217: the line set, then the answer" 0 '^temp [0-9]' '^$'
  kill "$ser2net_pid" && wait "$ser2net_pid" 2>/dev/null
  run --settings "$settings" --port "tcp://127.0.0.1:$closed_port" read temp
  expect "a device server that refuses: status 3, the reason" 3 '^$' 'connection refused'
else
  fail "device servers" "ser2net is not installed (apt-get install ser2net)"
fi
run --settings "$settings" --port unix:/run/merovin/ttyS9.sock read temp
expect "a shared line's socket (unix:): not on Windows, status 2" 2 '^$' 'not available on Windows'
run --settings "$settings" --port COM7 read temp
expect "a port that is not there: status 3, Windows' words" 3 '^$' 'COM7: does not exist'

# Ctrl+C (SIGINT to the Wine process) ends watch as the console's Ctrl+C does.
rows_in() { grep -c ':' "$1" 2>/dev/null || true; }
nice -n 15 "$wine" "$exe" --settings "$settings" --port COM5 watch --every 0.2 temp >"$dir/ctrlc.out" 2>"$dir/ctrlc.err" &
watch_pid=$!
for _ in $(seq 100); do
  (($(rows_in "$dir/ctrlc.out") >= 2)) && break
  sleep 0.1
done
kill -INT "$watch_pid"
( sleep 20 && kill -KILL "$watch_pid" 2>/dev/null ) &
guard=$!
wait "$watch_pid"
status=$?
kill "$guard" 2>/dev/null
out=$(tr -d '\r' <"$dir/ctrlc.out")
err=$(tr -d '\r' <"$dir/ctrlc.err")
expect "watch ends on Ctrl+C with status 0" 0 'link up' '^$'

# An adapter pulled out mid-run: the simulator ends while watch polls.
nice -n 15 timeout 60 "$wine" "$exe" --settings "$settings" --port COM5 --retries 0 \
  watch --every 0.2 --count 25 temp >"$dir/watch.out" 2>"$dir/watch.err" &
watch_pid=$!
for _ in $(seq 100); do
  (($(rows_in "$dir/watch.out") >= 3)) && break
  sleep 0.1
done
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
sim_pid=""
wait "$watch_pid"
status=$?
out=$(tr -d '\r' <"$dir/watch.out")
err=$(tr -d '\r' <"$dir/watch.err")
expect "watch through a pulled adapter: rows go on, the loss in their cells" 0 'link waiting +temp \(device_gone\)' '^$'
grep -q 'link up  *temp [0-9]' <<<"$out" || fail "watch: rows before the adapter was pulled" "stdout: $out"
run --settings "$settings" --port COM5 read temp
expect "read temp after the adapter is gone: status 3" 3 '^$' 'COM5'

# The adapter plugged in again: watch takes it back (the device is looked
# for, found and opened again) and its rows are answers again.
start_board
nice -n 15 timeout 60 "$wine" "$exe" --settings "$settings" --port COM5 --retries 0 \
  watch --every 0.2 temp >"$dir/back.out" 2>"$dir/back.err" &
back_pid=$!
for _ in $(seq 100); do
  grep -q 'link up' "$dir/back.out" 2>/dev/null && break
  sleep 0.1
done
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
for _ in $(seq 100); do
  grep -q 'device_gone' "$dir/back.out" && break
  sleep 0.1
done
start_board
for _ in $(seq 150); do
  sed -n '/device_gone/,$p' "$dir/back.out" | grep -q 'link up' && break
  sleep 0.1
done
kill -INT "$back_pid"
wait "$back_pid"
status=$?
out=$(tr -d '\r' <"$dir/back.out")
err=$(tr -d '\r' <"$dir/back.err")
if [[ $status == 0 ]] && sed -n '/device_gone/,$p' <<<"$out" | grep -q 'link up  *temp [0-9]'; then
  pass "watch takes the adapter back when it returns"
else
  fail "watch after the adapter returns" "status $status" "stdout: $(tail -n 5 <<<"$out")" "stderr: $err"
fi

# The adapter pulled while a one-shot awaits its answer: a board that takes
# 3 s to answer, ended once the request is on the line.
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
start_board --turnaround 3000
before=$(frames)
nice -n 15 timeout 60 "$wine" "$exe" --settings "$settings" --port COM5 --retries 0 read temp \
  >"$dir/oneshot.out" 2>"$dir/oneshot.err" &
oneshot_pid=$!
for _ in $(seq 300); do
  (($(frames) > before)) && break
  sleep 0.1
done
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
sim_pid=""
wait "$oneshot_pid"
status=$?
out=$(tr -d '\r' <"$dir/oneshot.out")
err=$(tr -d '\r' <"$dir/oneshot.err")
expect "a one-shot whose adapter is pulled while it awaits the answer: status 1, gone" 1 '^$' 'COM5 has gone away'

echo "$passed passed, $failed failed"
((failed == 0))
