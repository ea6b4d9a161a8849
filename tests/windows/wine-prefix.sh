# A Wine prefix of a test's own whose one COM port is the test's device (the
# simulator's pseudo-terminal), for running the Windows programs under Wine.
# Sourced by tests/windows/run-cli.sh; a test of the window under Wine takes
# it the same way:
#
#   source tests/windows/wine-prefix.sh
#   trap wine_prefix_end EXIT
#   wine_prefix_start "$dir" COM5 "$dir/board"   # $dir/prefix, COM5 -> the device
#   wine_run build-windows/merovin-cli.exe --port COM5 read temp
#   wine_start OUT ERR build-windows/merovin-cli.exe ... watch temp   # WINE_PID
#
# Why so careful: a new prefix maps com1 to /dev/ttyS0, and com2... to the
# machine's other serial devices, when its Wine server starts. Here
# /dev/ttyS0 is the machine's own console, which no test may open. So the
# server is started once, persistent, before the prefix is made, and stays
# for the whole run (a server started anew would map them again); every COM
# mapping is removed but the test's own, and wine_run refuses to start
# anything while another is there. Starting the prefix costs about 5 s, once.
#
# Sets WINEPREFIX, WINEDLLOVERRIDES, WINEDEBUG (exported), and WINE_DIR, the
# directory it was given; the server's and the boot's output stay in
# WINE_DIR/wineserver.log and WINE_DIR/wineboot.log.

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
WINE_DIR=""
wine_port_link=""  # the prefix's one COM mapping: "com5"

# wine_prefix_start DIR COMn DEVICE: makes DIR/prefix (DIR must exist and be
# the caller's own: wine_prefix_end removes it) with COMn mapped to DEVICE and
# nothing else, and lists COMn alone in the port drivers' list
# (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), as Windows lists a port that is there.
# Ends the shell with status 2 when Wine is missing or the prefix cannot be
# made as it must be.
wine_prefix_start() {
  local dir=$1 port=$2 device=$3 f
  for f in "$WINE" "$WINESERVER"; do
    [[ -x $f ]] || { echo "missing: $f (apt-get install wine64)" >&2; exit 2; }
  done
  if [[ ! $port =~ ^COM([1-9][0-9]?)$ ]]; then
    echo "wine_prefix_start: $port is not COM1 to COM99" >&2
    exit 2
  fi
  local number=${BASH_REMATCH[1]}
  WINE_DIR=$dir
  wine_port_link=com$number
  export WINEPREFIX=$dir/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  wine_warden
  # The server's own diagnostics (an object dump when the simulator hangs up
  # the terminal under it) go to a file of their own.
  nice -n 15 "$WINESERVER" -p >"$dir/wineserver.log" 2>&1
  if ! nice -n 15 "$WINE" wineboot -i >"$dir/wineboot.log" 2>&1; then
    echo "the Wine prefix could not be made:" >&2
    tail -n 20 "$dir/wineboot.log" >&2
    exit 2
  fi
  find "$WINEPREFIX/dosdevices" -maxdepth 1 -iname 'com*' -exec rm -f {} +
  ln -s "$device" "$WINEPREFIX/dosdevices/$wine_port_link"
  wine_only_port || wine_refuse
  wine_reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f &&
    wine_reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\Serial$((number - 1))" /d "$port" /f ||
    { echo "the port drivers' list (SERIALCOMM) could not be set" >&2; exit 2; }
}

# True while the prefix maps no COM port but the test's own.
wine_only_port() {
  local maps
  maps=$(cd "$WINEPREFIX/dosdevices" && ls -d -- [cC][oO][mM]* 2>/dev/null | tr '\n' ' ')
  [[ $maps == "$wine_port_link " ]]
}

wine_refuse() {
  echo "the prefix maps other COM ports than $wine_port_link: $(ls "$WINEPREFIX/dosdevices" | tr '\n' ' ')" >&2
  exit 2
}

# wine_run PROGRAM ARGS...: runs a Windows program in the prefix, at low
# priority, with the caller's standard input and output, for at most
# WINE_RUN_SECONDS (default 60; then status 124); its status is the program's.
# SIGINT and SIGTERM sent to it reach the program (Wine makes SIGINT the
# console's Ctrl+C); one that has not ended 20 s after such a signal, or
# after its time, is killed (status 137). Ends the shell (status 2) instead
# while another COM port is mapped.
wine_run() {
  wine_only_port || wine_refuse
  nice -n 15 timeout --kill-after=20 "${WINE_RUN_SECONDS:-60}" "$WINE" "$@"
}

# wine_start OUT ERR PROGRAM ARGS...: the same in the background, its output
# in the files OUT and ERR; WINE_PID is the process to signal and wait for.
wine_start() {
  local out=$1 err=$2
  shift 2
  wine_only_port || wine_refuse
  nice -n 15 timeout --kill-after=20 "${WINE_RUN_SECONDS:-60}" "$WINE" "$@" </dev/null >"$out" 2>"$err" &
  WINE_PID=$!
}

# wine's reg.exe, quietly.
wine_reg() { wine_run reg "$@" >/dev/null 2>&1; }

# Stops the prefix's server and removes the caller's directory: for the
# caller's EXIT trap.
wine_prefix_end() {
  [[ -n $WINE_DIR ]] || return 0
  [[ -d ${WINEPREFIX:-} ]] && "$WINESERVER" -k >/dev/null 2>&1
  rm -rf "$WINE_DIR"
  WINE_DIR=""
}

# A persistent server outlives a test killed outright (SIGKILL at ctest's
# timeout, which no trap sees): a process of its own, outside the test's
# process tree, waits for the test's shell to end and then stops the server
# and removes the directory, if wine_prefix_end has not.
wine_warden() {
  (setsid bash -c 'tail --pid="$1" -f /dev/null
    if [[ -d $2/prefix ]]; then WINEPREFIX=$2/prefix "$3" -k; fi
    rm -rf "$2"' wine-warden "$$" "$WINE_DIR" "$WINESERVER" </dev/null >/dev/null 2>&1 &)
}
