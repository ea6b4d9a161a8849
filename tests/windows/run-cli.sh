#!/usr/bin/env bash
# merovin-cli.exe (scripts/windows.sh) under Wine against the board simulator,
# in a Wine prefix whose only COM port, COM5, is the simulator's
# pseudo-terminal (tests/windows/wine-prefix.sh): the one-shots of the table
# the Linux tests share, each frame byte for byte; a scan of two boards; the
# Czech display texts in Windows-1250 on the line and the texts the board
# cannot show refused (tests/tables/); the port list; the settings in
# %APPDATA%; device servers (ser2net on loopback) and a served line's TCP
# share (Linux's merovin-cli serve); what the Windows build leaves out;
# Ctrl+C; and the simulator stopped mid-run (an adapter pulled) and back.
# Prints "N passed, N failed"; the status is 0 only when none failed, 2 when
# it could not run. ctest runs it as windows_cli (label "windows").
#   [VERBOSE=1] tests/windows/run-cli.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath -m "${1:-$root/build-windows}")/merovin-cli.exe
linux=$(realpath -m "${2:-$root/build}")
boardsim=$linux/boardsim
linux_cli=$linux/merovin-cli
tables=$root/tests/tables
source "$root/tests/windows/wine-prefix.sh"
[[ -x $exe ]] || { echo "missing: $exe (scripts/windows.sh $(dirname "$exe") builds it)" >&2; exit 2; }
for f in "$boardsim" "$linux_cli"; do
  [[ -x $f ]] || { echo "missing: $f (cmake --build $linux --target boardsim merovin-cli)" >&2; exit 2; }
done
# A console program: no window, so no display for Wine to open.
unset DISPLAY WAYLAND_DISPLAY

dir=$(mktemp -d /tmp/merovin-wine.XXXXXX)
sim_pid="" serve_pid="" ser2net_pid=""
stop() {  # PID-VARIABLE...: ends those processes and forgets them
  local v
  for v in "$@"; do
    [[ -n ${!v} ]] && kill "${!v}" 2>/dev/null && wait "${!v}" 2>/dev/null
    printf -v "$v" ''
  done
}
cleanup() {
  stop sim_pid serve_pid ser2net_pid
  wine_prefix_end  # removes $dir
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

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
# request frame recorded. It ends when its standard input closes, which a
# tail of this script's life holds open: also when the script is killed
# outright.
start_board() {  # [BOARDSIM OPTIONS...]
  rm -f "$dir/board"
  nice -n 15 "$boardsim" --addresses 0,3 --link "$dir/board" --record "$dir/frames.log" --stdin-quit "$@" \
    < <(tail --pid=$$ -f /dev/null) >"$dir/boardsim.log" 2>&1 &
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
wine_prefix_start "$dir" COM5 "$dir/board"

# Runs the program in the prefix: stdout in $out, stderr in $err, status in $status.
run() {
  wine_run "$exe" "$@" </dev/null >"$dir/out" 2>"$dir/err"
  status=$?
  out=$(tr -d '\r' <"$dir/out")
  err=$(tr -d '\r' <"$dir/err")
}
# The same, started in the background by wine_start; ended() waits for it
# (status 137: it did not end within 20 s of a signal, or of its time).
ended() {  # OUT-FILE ERR-FILE
  wait "$WINE_PID" 2>/dev/null
  status=$?
  out=$(tr -d '\r' <"$1")
  err=$(tr -d '\r' <"$2")
}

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

# The frames the simulator recorded, as its record has them:
# "2007-11-23 14:05:09.123 01 30 49 0D 86 text=..." gives "01 30 49 0D 86".
frames() { wc -l <"$dir/frames.log"; }
frames_since() {  # COUNT: the frames after the first COUNT, one a line
  tail -n +"$(($1 + 1))" "$dir/frames.log" |
    awk '{ s = ""; for (i = 3; i <= NF && $i !~ /^text=/; i++) s = s (s == "" ? "" : " ") $i; print s }'
}
# The request frame to board ADDRESS (a digit) of a command text in
# hexadecimal: 01, the address, the text, 0D, their sum modulo 256.
request_frame() {  # ADDRESS TEXT-HEX
  local bytes b sum=0
  read -ra bytes <<<"3$1 $2 0D"
  for b in "${bytes[@]}"; do sum=$(((sum + 16#$b) % 256)); done
  printf '01 %s %02X\n' "${bytes[*]}" "$sum"
}
hex_of() { od -An -tx1 -v | tr a-f A-F | xargs; }
# The rows of a table of tests/tables/, "|" between fields.
table_rows() { grep -v -e '^#' -e '^$' "$tables/$1"; }

cli read temp
expect "read temp" 0 '^temp [0-9]+\.[0-9]{2}' '^$'

cli read all
expect "read all" 0 '^clock ' '^$'
for field in temp inputs0 inputs1 stopwatch0 lap00; do
  grep -q "^$field " <<<"$out" || fail "read all: $field" "stdout: $out"
done

# The one-shots of tests/tables/one-shots.txt, which the Linux tests put on
# the line too: each its one frame, byte for byte.
while IFS='|' read -ra row; do
  frame=${row[-1]}
  unset 'row[-1]'
  before=$(frames)
  cli "${row[@]}"
  sent=$(frames_since "$before")
  if [[ $status == 0 && -z $out && $sent == "$frame" ]]; then
    pass "${row[*]}: $frame"
  else
    fail "${row[*]}" "status $status" "stderr: $err" "wanted: $frame" "on the line: $sent"
  fi
done < <(table_rows one-shots.txt)

cli scan
if [[ $status == 0 && -z $err ]] && [[ $(grep -cE '^address [03] clock [0-9.]+ [0-9:]+$' <<<"$out") == 2 ]] &&
  [[ $(wc -l <<<"$out") == 2 && $out == "address 0 "* ]]; then
  pass "scan: boards 0 and 3"
else
  fail "scan" "status $status" "stdout: $out" "stderr: $err"
fi

# The display texts of tests/tables/display-texts.txt: from a UTF-8 command
# line, the shown ones in the board's Windows-1250 on the line (iconv's bytes);
# the others refused with status 2, nothing sent.
while IFS='|' read -r kind what text named; do
  if [[ $kind == shown ]]; then
    text=$what
    want=$(request_frame 0 "30 $(printf '%s' "$text" | iconv -f UTF-8 -t WINDOWS-1250 | hex_of)")
    before=$(frames)
    cli text "$text"
    sent=$(frames_since "$before")
    if [[ $status == 0 && $sent == "$want" ]]; then
      pass "text in Windows-1250 on the line: $text"
    else
      fail "text $text" "status $status" "stderr: $err" "wanted: $want" "on the line: $sent"
    fi
    continue
  fi
  text=$(printf '%b' "$text")
  before=$(frames)
  cli text "$text"
  sent=$(frames_since "$before")
  # Windows hands a program its command line in UTF-16: a text that is not
  # UTF-8 reaches it as whatever Wine made of the bytes, so only the
  # refusal is checked, not the character it names.
  said="text: $named"
  printf '%s' "$text" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || said="text: "
  if [[ $status == 2 && -z $sent && $err == *"$said"* ]]; then
    pass "text the board cannot show ($what): status 2, nothing sent"
  else
    fail "text the board cannot show ($what)" "status $status" "stderr: $err" "wanted on stderr: $said" \
      "on the line: $sent"
  fi
done < <(table_rows display-texts.txt)

# COM1 of the settings is COM5 ([Ports] COM1=COM5, as the window maps it).
printf '[General]\r\nCOM=0\r\n[Ports]\r\nCOM1=COM5\r\n' >"$drive_c/merovin-ports.ini"
run --settings 'C:\merovin-ports.ini' --com 1 read temp
expect "--com 1 through [Ports] COM1=COM5" 0 '^temp ' '^$'
run --settings 'C:\merovin-ports.ini' ports
expect "ports: COM5, COM1 of the settings" 0 '^COM5 .*COM1' '^$'

cli watch --every 0.2 --count 3 --metrics 'C:\metrics.prom' temp
rows=$(grep -c ':' <<<"$out")
if [[ $status == 0 && $rows -ge 3 ]] && grep -q '^merovin_' "$drive_c/metrics.prom" 2>/dev/null &&
  ! ls "$drive_c"/.metrics.prom.*.new >/dev/null 2>&1; then
  pass "watch: 3 rows, the metrics file replaced whole"
else
  fail "watch --metrics" "status $status" "stdout: $out" "stderr: $err" "metrics: $(head -3 "$drive_c/metrics.prom" 2>&1)"
fi

run --help
expect "the default settings file: %APPDATA%\\merovin\\Merovin.ini" 0 'AppData.Roaming.merovin.Merovin\.ini' '^$'
# Without --settings and --port: the port of that file's [General] COM=
# through its [Ports], as the window would take it, and its address; the
# file is read, never rewritten.
appdata=$(find "$drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -1)
mkdir -p "$appdata/merovin"
printf '[General]\r\nCOM=2\r\nADR=3\r\n[Ports]\r\nCOM3=COM5\r\n' >"$appdata/merovin/Merovin.ini"
cp "$appdata/merovin/Merovin.ini" "$dir/settings-written"
before=$(frames)
run read temp
expect "the port and address of %APPDATA%\\merovin\\Merovin.ini (COM3=COM5, board 3)" 0 '^temp ' '^$'
[[ $(frames_since "$before") == "01 33 49 0D 89" ]] ||
  fail "the settings' address 3 on the line" "$(frames_since "$before")"
cmp -s "$appdata/merovin/Merovin.ini" "$dir/settings-written" ||
  fail "%APPDATA%\\merovin\\Merovin.ini as it was written" "$(od -c "$appdata/merovin/Merovin.ini" | head -5)"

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
  stop ser2net_pid
  run --settings "$settings" --port "tcp://127.0.0.1:$closed_port" read temp
  expect "a device server that refuses: status 3, the reason" 3 '^$' 'connection refused'
else
  fail "device servers" "ser2net is not installed (apt-get install ser2net)"
fi

# A served line from Windows: Linux's serve owns the simulator's line and
# shares it on a TCP port of loopback that it chooses and names; the .exe
# reaches board 3 through it as through a device server. Its start frame is
# one that serve's own rounds never send.
"$linux_cli" --settings "$dir/none.ini" --port "$dir/board" --addresses 0,3 --queries temp --share 0 serve \
  >"$dir/serve.out" 2>"$dir/serve.err" &
serve_pid=$!
share=""
for _ in $(seq 100); do
  share=$(grep -o 'sharing the line at tcp://127\.0\.0\.1:[0-9]*' "$dir/serve.err" | grep -o 'tcp://.*')
  [[ -n $share ]] && break
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -n $share ]]; then
  run --settings "$settings" --port "$share" --address 3 read temp
  expect "a served line's TCP share ($share): read temp of board 3" 0 '^temp [0-9]+\.[0-9]{2}$' '^$'
  before=$(frames)
  run --settings "$settings" --port "$share" --address 3 start 1
  sent=$(frames_since "$before" | grep -vx "$(request_frame 3 49)\|$(request_frame 0 49)")
  if [[ $status == 0 && $sent == "$(request_frame 3 41)" ]]; then
    pass "a served line's TCP share: start 1 on board 3, one frame $sent"
  else
    fail "start 1 through the share" "status $status" "stderr: $err" "on the line besides serve's rounds: $sent"
  fi
  kill -TERM "$serve_pid"
  wait "$serve_pid"
  serve_status=$?
  serve_pid=""
  ((serve_status == 0)) || fail "serve's end on SIGTERM" "status $serve_status" "$(cat "$dir/serve.err")"
else
  fail "a served line's TCP share" "serve named no TCP share:" "$(cat "$dir/serve.err")"
  stop serve_pid
fi

run --settings "$settings" --port unix:/run/merovin/ttyS9.sock read temp
expect "a shared line's socket (unix:): not on Windows, status 2" 2 '^$' 'not available on Windows'
run --settings "$settings" --port COM7 read temp
expect "a port that is not there: status 3, Windows' words" 3 '^$' 'COM7: does not exist'

# Ctrl+C (SIGINT to the Wine process) ends watch as the console's Ctrl+C does.
rows_in() {  # FILE: its rows so far (0 before the program has made it)
  local n
  n=$(grep -c ':' "$1" 2>/dev/null)
  echo "${n:-0}"
}
wine_start "$dir/ctrlc.out" "$dir/ctrlc.err" "$exe" --settings "$settings" --port COM5 watch --every 0.2 temp
for _ in $(seq 100); do
  (($(rows_in "$dir/ctrlc.out") >= 2)) && break
  sleep 0.1
done
kill -INT "$WINE_PID"
ended "$dir/ctrlc.out" "$dir/ctrlc.err"
expect "watch ends on Ctrl+C with status 0" 0 'link up' '^$'

# An adapter pulled out mid-run: the simulator ends while watch polls.
wine_start "$dir/watch.out" "$dir/watch.err" "$exe" --settings "$settings" --port COM5 --retries 0 \
  watch --every 0.2 --count 25 temp
for _ in $(seq 100); do
  (($(rows_in "$dir/watch.out") >= 3)) && break
  sleep 0.1
done
stop sim_pid
ended "$dir/watch.out" "$dir/watch.err"
expect "watch through a pulled adapter: rows go on, the loss in their cells" 0 'link waiting +temp \(device_gone\)' '^$'
grep -q 'link up  *temp [0-9]' <<<"$out" || fail "watch: rows before the adapter was pulled" "stdout: $out"
run --settings "$settings" --port COM5 read temp
expect "read temp after the adapter is gone: status 3" 3 '^$' 'COM5'

# The adapter plugged in again: watch takes it back (the device is looked
# for, found and opened again) and its rows are answers again.
start_board
wine_start "$dir/back.out" "$dir/back.err" "$exe" --settings "$settings" --port COM5 --retries 0 \
  watch --every 0.2 temp
for _ in $(seq 100); do
  grep -q 'link up' "$dir/back.out" 2>/dev/null && break
  sleep 0.1
done
stop sim_pid
for _ in $(seq 100); do
  grep -q 'device_gone' "$dir/back.out" && break
  sleep 0.1
done
start_board
for _ in $(seq 150); do
  sed -n '/device_gone/,$p' "$dir/back.out" | grep -q 'link up' && break
  sleep 0.1
done
interrupted=$SECONDS
kill -INT "$WINE_PID"
ended "$dir/back.out" "$dir/back.err"
if [[ $status == 0 ]] && sed -n '/device_gone/,$p' <<<"$out" | grep -q 'link up  *temp [0-9]'; then
  pass "watch takes the adapter back when it returns"
else
  fail "watch after the adapter returns" "status $status, $((SECONDS - interrupted)) s after Ctrl+C" \
    "stdout: $(tail -n 5 <<<"$out")" "stderr: $err"
fi

# The adapter pulled while a one-shot awaits its answer: a board that takes
# 3 s to answer, ended once the request is on the line.
stop sim_pid
start_board --turnaround 3000
before=$(frames)
wine_start "$dir/oneshot.out" "$dir/oneshot.err" "$exe" --settings "$settings" --port COM5 --retries 0 read temp
for _ in $(seq 300); do
  (($(frames) > before)) && break
  sleep 0.1
done
stop sim_pid
ended "$dir/oneshot.out" "$dir/oneshot.err"
expect "a one-shot whose adapter is pulled while it awaits the answer: status 1, gone" 1 '^$' 'COM5 has gone away'

echo "$passed passed, $failed failed"
((failed == 0))
