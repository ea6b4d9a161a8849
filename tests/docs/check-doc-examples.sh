#!/usr/bin/env bash
# The manual's examples, run against the board simulator, so that the documents
# and the programs cannot drift apart. A fenced block right after the line
# "<!-- example: run -->" is run:
#   "$ COMMAND" lines, each followed by the standard output it must print, exactly;
#   bare merovin-cli lines and a unit's ExecStart= line, which must end with status 0;
#   a unit's settings (MEROVIN_PORT=, MEROVIN_SERVE_ARGS=), run through the ExecStart
#   of packaging/merovin-serve@.service as systemd would put it together.
# Other lines of such a block (openssl, systemctl, ini keys) are not run. A
# serve starts in the background, must get ready (its shares and pages listen,
# its broker is connected) and serves the block's later commands; at the block's
# end SIGTERM must end it with status 0. Every fence that holds a merovin-cli
# command carries "<!-- example: run -->" or "<!-- example: not run (why) -->",
# so that no new example goes unrun unnoticed.
# What names a site's machine is made this test's own: a device becomes the
# simulator's pseudo-terminal, a file one in the test's directory, a broker a
# mosquitto of the test's on 127.0.0.1, a port to listen on a free one of 127.0.0.1.
#   check-doc-examples.sh SOURCE_DIR MEROVIN_CLI BOARDSIM
# Exits 77 (skipped) when mosquitto, mosquitto_passwd or openssl is missing.
set -uo pipefail
source_dir=$1
cli=$2
boardsim=$3
unit=$source_dir/packaging/merovin-serve@.service
docs=("$source_dir/README.md" "$source_dir/DEVELOPERS.md" "$source_dir"/docs/*.md)
# Each of these must have examples that ran; the unit's settings must have run.
must_run=(docs/integrator.md docs/site.md)
instance=ttyUSB0

for tool in /usr/sbin/mosquitto mosquitto_passwd openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d)
chmod 700 "$work"
sim_pid= serve_pid= broker_pid=
cleanup() {
  for pid in $serve_pid $broker_pid $sim_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
listens() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    listens "$port" || { echo "$port"; return; }
  done
  return 1
}
running() { kill -0 "$1" 2>/dev/null; }

# The simulator: boards 0 and 3 (the site examples' --addresses 0,3), their
# temperatures and inputs steady, so that a read's output can be compared.
"$boardsim" --addresses 0,3 --steady --link "$work/board" >"$work/boardsim.log" 2>&1 &
sim_pid=$!
sim_device() { [[ $(head -1 "$work/boardsim.log" 2>/dev/null) == /dev/* ]]; }
wait_for 10 sim_device || { cat "$work/boardsim.log" >&2; echo "the simulator did not start" >&2; exit 1; }
pty=$(head -1 "$work/boardsim.log")
# COM1 is the simulator; the other COM numbers name nothing, so no real port is opened.
{
  echo "[Ports]"
  echo "COM1=$pty"
  for n in 2 3 4 5 6 7 8; do echo "COM$n=$work/no-board-on-COM$n"; done
} >"$work/Merovin.ini"

# A certificate authority and a certificate for 127.0.0.1 signed by it: the
# broker's, and the pages' for HTTPS. The keys are this user's alone.
(
  umask 077
  cd "$work" || exit 1
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 1 -subj /CN=doc-examples-ca &&
    openssl req "${ec[@]}" -keyout server.key -out server.csr -subj /CN=127.0.0.1 &&
    echo "subjectAltName=IP:127.0.0.1,DNS:localhost" >server.ext &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 1 \
      -extfile server.ext
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; echo "openssl could not make the certificates" >&2; exit 1; }
(umask 077 && echo "doc-examples-password" >"$work/mqtt-password")
mkdir -p "$work/files" "$work/broker"

# A broker for one serve: a plain and a TLS listener on 127.0.0.1 (the ports
# its command was given), the users it names, with the password of
# $work/mqtt-password.
broker_plain= broker_tls=
start_broker() {
  stop_broker
  local config=$work/broker/mosquitto.conf passwords=$work/broker/passwd
  : >"$passwords"
  local user
  for user in "$@"; do mosquitto_passwd -b "$passwords" "$user" "$(cat "$work/mqtt-password")" || return 1; done
  {
    echo "user $(id -un)"
    echo "persistence false"
    echo "log_dest file $work/broker/mosquitto.log"
    if (($#)); then
      echo "allow_anonymous false"
      echo "password_file $passwords"
    else
      echo "allow_anonymous true"
    fi
    echo "listener $broker_plain 127.0.0.1"
    echo "listener $broker_tls 127.0.0.1"
    echo "cafile $work/ca.crt"
    echo "certfile $work/server.crt"
    echo "keyfile $work/server.key"
  } >"$config"
  /usr/sbin/mosquitto -c "$config" >>"$work/broker/mosquitto.log" 2>&1 &
  broker_pid=$!
  wait_for 10 listens "$broker_plain" && wait_for 10 listens "$broker_tls" ||
    { cat "$work/broker/mosquitto.log" >&2; return 1; }
}
stop_broker() {
  [[ -n $broker_pid ]] || return 0
  kill "$broker_pid" 2>/dev/null
  wait "$broker_pid" 2>/dev/null
  broker_pid=
}

# The options that take a value (merovin-cli --help), so that the command
# word is found after them.
takes_value() {
  case $1 in
    --port | --com | --settings | --address | --retries | --metrics | --mqtt | --mqtt-ca | --mqtt-user | \
      --mqtt-password-file | --addresses | --queries | --topic | --offline-after | --discovery-prefix | --log | \
      --share | --max-wait | --http | --http-tokens | --http-cert | --http-key) return 0 ;;
  esac
  return 1
}

# Rewrites a document's command (its words in "$@") into args[], for this
# machine: see the top of the file. Sets command (the command word), metrics,
# and what a serve must have ready: share_paths, listen_ports, needs_broker.
# A share named in an earlier serve of the block is reached where it was put
# (shared_path, shared_port).
declare -A shared_path shared_port
rewrite() {
  args=("$cli") command= metrics= share_paths=() listen_ports=() needs_broker=
  local users=() has_settings= word value
  shift  # the program as the document names it
  while (($#)); do
    word=$1
    shift
    if [[ -z $command ]] && takes_value "$word" && (($#)); then
      value=$1
      shift
      case $word in
        --port)
          case $value in
            /dev/*) value=$pty ;;
            unix:*) value=unix:${shared_path[${value#unix:}]:-${value#unix:}} ;;
            tcp://*:*) value=${value%:*}:${shared_port[${value##*:}]:-${value##*:}} ;;
          esac ;;
        --settings) value=$work/Merovin.ini has_settings=1 ;;
        --metrics) value=$work/files/$(basename "$value") metrics=$value ;;
        --log | --http-tokens) value=$work/files/$(basename "$value") ;;
        --mqtt-password-file) value=$work/mqtt-password ;;
        --mqtt-ca) value=$work/ca.crt ;;
        --mqtt-user) users+=("$value") ;;
        --mqtt)
          needs_broker=1
          broker_plain=$(free_port) && broker_tls=$(free_port) || return 1
          case $value in
            mqtts://*) value=mqtts://127.0.0.1:$broker_tls ;;
            *) value=mqtt://127.0.0.1:$broker_plain ;;
          esac ;;
        --http-cert) value=$work/server.crt ;;
        --http-key) value=$work/server.key ;;
        --http)
          local port
          port=$(free_port) || return 1
          listen_ports+=("$port")
          value=127.0.0.1:$port ;;
        --share)
          if [[ $value == */* ]]; then
            shared_path[$value]=$work/files/$(basename "$value")
            value=${shared_path[$value]}
            share_paths+=("$value")
          else
            local port
            port=$(free_port) || return 1
            shared_port[${value##*:}]=$port
            listen_ports+=("$port")
            value=127.0.0.1:$port
          fi ;;
      esac
      args+=("$word" "$value")
    elif [[ -z $command && $word != --* ]]; then
      command=$word
      args+=("$word")
      # One round of watch is enough to show the example works.
      [[ $word == watch ]] && args+=(--count 1)
    else
      args+=("$word")
    fi
  done
  # Never the settings file beside the program: the test's own.
  [[ -n $has_settings ]] || args=("$cli" --settings "$work/Merovin.ini" "${args[@]:1}")
  broker_users=("${users[@]}")
}

# The words of a command line as a shell splits them (quotes, backslashes),
# with nothing expanded or run.
split_words() { printf '%s' "$1" | xargs -r printf '%s\0'; }
is_cli_command() {
  local first=${1#\$ }
  first=${first#ExecStart=}
  first=${first%% *}
  [[ $first == merovin-cli || $first == */merovin-cli ]]
}

# Runs one command of a document ($2 its place, $3 the line; the expected
# standard output in expected[] when $4 is "compare").
run_command() {
  local place=$1 line=$2 compare=$3 words=()
  line=$(sed -E 's/[[:space:]]+#[[:space:]].*$//' <<<"$line")  # a shell comment after it
  line=${line//%I/$instance}
  line=${line//%i/$instance}
  line=${line//%d/$work/credentials}
  mapfile -d '' words < <(split_words "$line")
  if ((${#words[@]} == 0)); then
    fail "$place: $line: its quotes do not pair"
    return
  fi
  if ! rewrite "${words[@]}"; then
    fail "$place: $line: no free port on 127.0.0.1"
    return
  fi
  if [[ $command == serve ]]; then
    start_serve "$place" "$line"
    return
  fi
  local status=0
  timeout 60 "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
  examples_run=$((examples_run + 1))
  if ((status != 0)); then
    fail "$place: $line"$'\n'"  ran as: ${args[*]}"$'\n'"  ended with status $status: $(cat "$work/err")"
  elif [[ $compare == compare ]] && ! diff <( ((${#expected[@]})) && printf '%s\n' "${expected[@]}") "$work/out" >"$work/diff"; then
    fail "$place: $line"$'\n'"  printed other than the document shows (< document, > program):"$'\n'"$(cat "$work/diff")"
  elif [[ -n $metrics ]] && ! grep -q '^merovin_link_up{' "$metrics" 2>/dev/null; then
    fail "$place: $line: it wrote no metrics file with merovin_link_up"
  else
    echo "ok   $place: $line"
  fi
}

# Starts a document's serve and waits until it is ready: its sockets made, its
# ports listening, its broker connected.
start_serve() {
  local place=$1 line=$2
  stop_serve
  if [[ -n $needs_broker ]]; then
    if ! start_broker "${broker_users[@]}"; then
      fail "$place: $line: the test's broker did not start"
      return
    fi
  fi
  examples_run=$((examples_run + 1))
  serve_place=$place serve_line=$line
  "${args[@]}" >"$work/serve.out" 2>"$work/serve.err" &
  serve_pid=$!
  local path port missing=()
  for path in "${share_paths[@]}"; do wait_for 20 test -S "$path" || missing+=("no share at $path;"); done
  for port in "${listen_ports[@]}"; do wait_for 20 listens "$port" || missing+=("nothing listens on 127.0.0.1:$port;"); done
  if [[ -n $needs_broker ]]; then
    wait_for 20 grep -qs "connected to the broker" "$work/serve.err" || missing+=("no connection to the broker;")
  fi
  running "$serve_pid" || missing+=("it ended;")
  if ((${#missing[@]})); then
    fail "$place: $line"$'\n'"  ran as: ${args[*]}"$'\n'"  not ready: ${missing[*]} its standard error: $(cat "$work/serve.err")"
    stop_serve quiet
  fi
}

# Ends the running serve with SIGTERM: it must end within 10 s with status 0.
stop_serve() {
  [[ -n $serve_pid ]] || return 0
  kill -TERM "$serve_pid" 2>/dev/null
  local status=0
  if ! wait_for 10 eval '! running "$serve_pid"'; then
    kill -KILL "$serve_pid" 2>/dev/null
    [[ ${1:-} == quiet ]] || fail "$serve_place: $serve_line: SIGTERM did not end it within 10 s"
  fi
  wait "$serve_pid" 2>/dev/null || status=$?
  serve_pid=
  stop_broker
  if [[ ${1:-} != quiet ]]; then
    if ((status != 0)); then
      fail "$serve_place: $serve_line: SIGTERM ended it with status $status: $(cat "$work/serve.err")"
    else
      echo "ok   $serve_place: $serve_line (served, ended by SIGTERM)"
    fi
  fi
}

# A unit's settings ($1 the place, then NAME=VALUE lines) through the unit's
# ExecStart: ${NAME} stays one word, $NAME is split into words, as systemd does.
run_unit_settings() {
  local place=$1 exec
  shift
  exec=$(sed -n 's/^ExecStart=//p' "$unit")
  [[ -n $exec ]] || { fail "$place: no ExecStart= in $unit"; return; }
  local name value
  declare -A env=()
  for setting in "$@"; do env[${setting%%=*}]=${setting#*=}; done
  while [[ $exec =~ \$\{([A-Z_]+)\}|\$([A-Z_]+) ]]; do
    name=${BASH_REMATCH[1]:-${BASH_REMATCH[2]}}
    value=${env[$name]:-}
    [[ -n ${BASH_REMATCH[1]} ]] && value="'$value'"
    exec=${exec/"${BASH_REMATCH[0]}"/$value}
  done
  run_command "$place (through the unit's ExecStart)" "$exec" no
  units_run=$((units_run + 1))
}

# Runs a block of a document: $1 the document, $2 the line of its fence, then its lines.
run_block() {
  local doc=$1 first=$2
  shift 2
  local lines=() at=() line joined= n=0
  for line in "$@"; do  # a line ending in "\" goes on on the next one, as in a shell
    n=$((n + 1))
    [[ -n $joined ]] || at+=($((first + n)))
    if [[ $line == *\\ ]]; then
      joined+="${line%\\}"
    else
      lines+=("$joined$line")
      joined=
    fi
  done
  local before=$examples_run settings=() settings_place= pending= pending_place= i
  expected=()
  flush() {
    [[ -n $pending ]] && run_command "$pending_place" "$pending" compare
    pending=
  }
  for i in "${!lines[@]}"; do
    line=${lines[i]}
    local place="$doc:${at[i]}"
    if [[ $line == '$ '* ]]; then
      flush
      is_cli_command "$line" || { fail "$place: not a merovin-cli command: $line"; continue; }
      pending=${line#\$ } pending_place=$place expected=()
    elif [[ -n $pending ]]; then
      expected+=("$line")
    elif [[ $line == ExecStart=* ]] && is_cli_command "$line"; then
      run_command "$place" "${line#ExecStart=}" no
    elif [[ $line =~ ^MEROVIN_[A-Z_]+= ]]; then
      settings+=("$line")
      [[ $line == MEROVIN_SERVE_ARGS=* ]] && settings_place=$place
    elif is_cli_command "$line"; then
      run_command "$place" "$line" no
    fi
  done
  flush
  ((${#settings[@]})) && run_unit_settings "${settings_place:-$doc:$first}" "${settings[@]}"
  stop_serve
  ((examples_run > before)) || fail "$doc:$first: marked to run, but nothing in it runs"
}

examples_run=0 units_run=0
declare -A per_doc
for path in "${docs[@]}"; do
  doc=${path#"$source_dir"/}
  marker= fence= fence_line=0 block=() n=0 before=$examples_run
  while IFS= read -r line || [[ -n $line ]]; do
    n=$((n + 1))
    if [[ -z $fence ]]; then
      if [[ $line == '<!-- example: run -->' ]]; then
        marker=run
      elif [[ $line == '<!-- example: not run'* ]]; then
        marker=skip
      elif [[ $line == '```'* ]]; then
        fence=1 fence_line=$n block=()
      elif [[ -n $marker ]]; then
        fail "$doc:$((n - 1)): an example's marker that no fence follows"
        marker=
      fi
    elif [[ $line == '```' ]]; then
      if [[ $marker == run ]]; then
        run_block "$doc" "$fence_line" "${block[@]}"
      elif [[ -z $marker ]]; then
        for l in "${block[@]}"; do
          if is_cli_command "$l" || [[ $l =~ ^MEROVIN_SERVE_ARGS= ]]; then
            fail "$doc:$fence_line: an example with a merovin-cli command and no marker: put <!-- example: run --> before it, or <!-- example: not run (why) -->"
            break
          fi
        done
      fi
      fence= marker=
    else
      block+=("$line")
    fi
  done <"$path"
  per_doc[$doc]=$((examples_run - before))
done

for doc in "${must_run[@]}"; do
  ((${per_doc[$doc]:-0} > 0)) || fail "$doc: no example of it ran"
done
((units_run > 0)) || fail "no unit settings (MEROVIN_SERVE_ARGS=) were run"
for doc in $(printf '%s\n' "${!per_doc[@]}" | sort); do
  ((per_doc[$doc] > 0)) && echo "$doc: ${per_doc[$doc]} examples run"
done
if ((failures)); then
  echo "$failures of the documents' examples failed" >&2
  exit 1
fi
echo "all $examples_run examples ran as the documents show"
