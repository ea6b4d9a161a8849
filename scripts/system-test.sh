#!/usr/bin/env bash
# The packages as a site installs and runs them: a Debian 12 made by
# debootstrap (minbase, with systemd) and booted by systemd in a container
# (systemd-nspawn --boot, on a throwaway copy of the cached root, sharing the
# host's network for Debian's archive). Two machines are booted in turn:
#  - a headless site: merovin-cli alone first (the packages it pulls are
#    counted; no Qt, X or Mesa among them), then the simulator and mosquitto;
#    merovin-serve@sim0 on the simulator's pseudo-terminal, with a test-only
#    drop-in that allows pseudo-terminals. Checked: its own user in the
#    device's group, the share's group and mode, who may use the share, the
#    states at the broker with the password credential, a board pulled and
#    back, a kill -9 followed by a restart, the stop, the start without a
#    password file, a password file without --mqtt-user not restarted, and
#    systemd-analyze security at 2.0 or less;
#  - a desk upgraded from the single merovin 1.0.0 package to the packages of
#    this tree: the files are where they belong and dpkg is content.
# A container that is not let enforce DevicePolicy= (so here, under a host
# without systemd) runs the unit's DeviceAllow= lines untried; it says so.
# Every step is printed with its time; at the end "N passed, N failed", and
# the status is 1 when a check failed. The machine is stopped and nothing is
# left mounted, also after a failure or Ctrl+C.
#
#   scripts/system-test.sh        (as root)
#
# MEROVIN_DEBS=DIR   the packages to try (default build-deb/, which
#                    scripts/package.sh makes when they are missing there)
# MEROVIN_SYSTEM_CACHE=DIR   what is kept between runs (default
#   ${XDG_CACHE_HOME:-~/.cache}/merovin/system-test): the Debian root
#   (bookworm/, made when missing), the Debian packages downloaded (debs/,
#   apt/), and where the box finds merovin 1.0.0 (old/, from tests/packaging/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
[[ $(id -u) -eq 0 ]] || { echo "Run as root: it makes and boots a Debian in a container." >&2; exit 1; }

# The single package that the packages of 1.1.0 replace.
readonly OLD_VERSION=1.0.0
readonly INSTANCE=sim0
readonly UNIT=merovin-serve@$INSTANCE.service
# What the minimal Debian holds besides minbase: systemd to boot it.
readonly ROOT_INCLUDE=systemd,systemd-sysv,dbus
# Packages that must not come with the command-line tool.
readonly DESKTOP_PACKAGES='qt6|libqt|libx11|libxcb|mesa|libgl'

started=$(date +%s)
passed=0
failed=0
step_name=""
step_start=$started
step_times=()

# Ends the step before and begins the next ("" ends the last).
step() {
  local now
  now=$(date +%s)
  [[ -z $step_name ]] || step_times+=("$(printf '%4d s  %s' "$((now - step_start))" "$step_name")")
  step_name=$1
  step_start=$now
  [[ -z $1 ]] || printf '\n[%4d s] == %s\n' "$((now - started))" "$1"
}

# check WHAT COMMAND...: passes when the command ends with status 0; what it
# said is shown when it does not.
check() {
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    [[ -z $out ]] || tail -n 25 <<<"$out" | sed 's/^/    /'
  fi
}

work=$(mktemp -d)
nspawn_pid=""
box_pid=""  # the container's systemd, as the host numbers it

# Stops the machine: its systemd powers off when nspawn is told to end; one
# that does not within 30 s is killed with its whole PID namespace.
power_off() {
  [[ -n $nspawn_pid ]] || return 0
  kill -TERM "$nspawn_pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    echo "The machine did not power off within 30 s: killed"
    [[ -z $box_pid ]] || kill -KILL "$box_pid" 2>/dev/null || true
    kill -KILL "$nspawn_pid" 2>/dev/null || true
  fi
  wait "$nspawn_pid" 2>/dev/null || true
  nspawn_pid=""
  box_pid=""
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  power_off
  # The throwaway copies of the root that a killed nspawn could not remove.
  if [[ -n ${cache:-} ]]; then
    rm -rf "$cache"/.#machine.bookworm* "$cache"/.#.#machine.bookworm*.lck 2>/dev/null || true
    local left
    left=$(findmnt -rn -o TARGET | grep -F "$cache" || true)
    [[ -z $left ]] || echo "Still mounted (unmount by hand): $left" >&2
  fi
  rm -rf /run/systemd/nspawn/propagate/merovin-test-$$* 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'echo "Interrupted"; exit 130' INT
trap 'exit 143' TERM

# box [VAR=VALUE...] < SCRIPT: runs the script in the machine, as root, in
# bash with -euo pipefail, with nothing of the caller's environment.
box() {
  nsenter --target "$box_pid" --mount --uts --ipc --net --pid --cgroup -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root DEBIAN_FRONTEND=noninteractive \
    INSTANCE="$INSTANCE" UNIT="$UNIT" "$@" bash -euo pipefail -s
}

# Boots a throwaway copy of the root; NAME names its console's log.
boot() {
  local name=$1 keep=() i
  # Where the host runs no systemd, nspawn stays in its own cgroup.
  [[ -d /run/systemd/system ]] || keep=(--keep-unit)
  systemd-nspawn --quiet --register=no "${keep[@]}" --ephemeral --directory="$cache/bookworm" \
    --machine="merovin-test-$$" --bind-ro="$debs_dir:/srv/merovin" --bind-ro="$cache/old:/srv/old" \
    --bind="$cache/apt:/var/cache/apt/archives" --boot </dev/null >"$work/$name.console" 2>&1 &
  nspawn_pid=$!
  for ((i = 0; i < 300; i++)); do
    box_pid=$(ps -o pid= --ppid "$nspawn_pid" | tr -d ' ' | head -1 || true)
    [[ -n $box_pid && $(cat "/proc/$box_pid/comm" 2>/dev/null) == systemd ]] && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    box_pid=""
    sleep 0.1
  done
  if [[ -z $box_pid ]]; then
    cat "$work/$name.console" >&2
    echo "The machine did not start" >&2
    return 1
  fi
  local state
  # Until its systemd takes calls, systemctl says it cannot connect.
  state=$(box <<'EOF' || true
for i in $(seq 300); do
  state=$(timeout 90 systemctl is-system-running --wait 2>/dev/null) && break
  case $state in starting | initializing | "") sleep 0.2 ;; *) break ;; esac
done
echo "$state"
EOF
  )
  echo "booted: $state"
  [[ $state == running || $state == degraded ]] || { tail -20 "$work/$name.console" >&2; return 1; }
}

# The Debian mirror apt uses here for bookworm: the first source of type deb
# that names the suite bookworm, in /etc/apt/sources.list or sources.list.d
# (one-line or deb822 form).
debian_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    case $f in
      *.sources)
        awk 'BEGIN { RS = "" }
          /(^|\n)Types:[^\n]*[ \t]deb([ \t\n]|$)/ && /(^|\n)Suites:[^\n]*[ \t]bookworm([ \t\n]|$)/ {
            if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) { u = substr($0, RSTART, RLENGTH); sub(/.*URIs:[ \t]*/, "", u); print u }
          }' "$f"
        ;;
      *)
        awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if ($(i + 1) == "bookworm") print $i }' "$f"
        ;;
    esac
  done | head -1
}

# debootstrap fetches the packages one after another, which took 85 of its
# 175 s here; they are fetched side by side into its cache first, where it
# finds them (and checks them against the archive's checksums).
prefetch_root_packages() {
  local mirror=$1 look=$work/look
  debootstrap --variant=minbase --include="$ROOT_INCLUDE" --print-debs --keep-debootstrap-dir \
    bookworm "$look" "$mirror" >"$work/root-packages" 2>"$work/print-debs.log" ||
    { cat "$work/print-debs.log" >&2; return 1; }
  tr ' ' '\n' <"$work/root-packages" | grep . | sort -u >"$work/root-names"
  awk -v mirror="$mirror" -v dir="$cache/debs" '
    NR == FNR { want[$1] = 1; next }
    /^Package: / { p = $2 } /^Version: / { v = $2 } /^Architecture: / { a = $2 } /^Filename: / { f = $2 }
    /^$/ { if (p in want) { gsub(":", "%3a", v); print dir "/" p "_" v "_" a ".deb", mirror "/" f } p = "" }
  ' "$work/root-names" "$look"/var/lib/apt/lists/*_Packages |
    while read -r file url; do [[ -f $file ]] || echo "$file $url"; done |
    xargs -r -P 8 -L 1 sh -c 'wget -q -O "$0.part" "$1" && mv "$0.part" "$0"'
  rm -rf "$look"
}

make_root() {
  local mirror new=$cache/bookworm.new
  mirror=$(debian_mirror)
  [[ -n $mirror ]] || { echo "No source of Debian bookworm in /etc/apt/sources.list*" >&2; return 1; }
  echo "debootstrap bookworm (minbase, $ROOT_INCLUDE) from $mirror"
  rm -rf "$new"
  mkdir -p "$new/etc/dpkg/dpkg.cfg.d" "$cache/debs"
  # A test machine, thrown away after each run: dpkg need not wait for the
  # disk after every file it unpacks.
  echo force-unsafe-io >"$new/etc/dpkg/dpkg.cfg.d/merovin-system-test"
  prefetch_root_packages "$mirror"
  debootstrap --variant=minbase --include="$ROOT_INCLUDE" --cache-dir="$cache/debs" bookworm "$new" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; return 1; }
  mv "$new" "$cache/bookworm"
}

# ---------------------------------------------------------------------------
step "the host's tools and the packages to try"
install_missing "${SYSTEM_TEST_PACKAGES[@]}"
version=$(sed -n 's/^project(merovin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debs_dir=$(realpath -m "${MEROVIN_DEBS:-build-deb}")
debs=("$debs_dir/merovin_${version}_amd64.deb" "$debs_dir/merovin-cli_${version}_amd64.deb"
  "$debs_dir/merovin-boardsim_${version}_amd64.deb")
if ! ls "${debs[@]}" >/dev/null 2>&1; then
  [[ -z ${MEROVIN_DEBS:-} ]] || { echo "No packages of $version in $debs_dir" >&2; exit 1; }
  step "building the packages (scripts/package.sh)"
  nice -n 10 scripts/package.sh >"$work/package.log" 2>&1 || { tail -20 "$work/package.log" >&2; exit 1; }
fi
ls -l "${debs[@]}"

cache=$(realpath -m "${MEROVIN_SYSTEM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/merovin/system-test}")
mkdir -p "$cache/apt/partial" "$cache/old"
# One run at a time uses the cache's root.
exec 9>"$cache/lock"
flock -n 9 || { echo "Another system test uses $cache" >&2; exit 1; }

# merovin 1.0.0 as it was released: the single package, kept in the tree
# (tests/packaging/, built from commit 0cbef74 by its own scripts/package.sh),
# so that no run builds the old tree again.
cp tests/packaging/"merovin_${OLD_VERSION}_amd64.deb" "$cache/old/"
if [[ ! -d $cache/bookworm ]]; then
  step "the Debian 12 root, made once and kept in $cache/bookworm"
  make_root
fi

# ---------------------------------------------------------------------------
step "a headless site: boot"
boot site

step "a headless site: apt-get update, merovin-cli alone"
box CLI="/srv/merovin/merovin-cli_${version}_amd64.deb" >"$work/cli-new" <<'EOF'
apt-get -q update >/root/update.log
dpkg-query -W -f='${Package}\n' | sort >/root/before
apt-get install -y -q --no-install-recommends "$CLI" >/root/install-cli.log 2>&1
dpkg-query -W -f='${Package}\n' | sort >/root/after
comm -13 /root/before /root/after
EOF
box <<<'grep "additional disk space" /root/install-cli.log || true'
echo "merovin-cli pulled $(wc -l <"$work/cli-new") new packages (itself included): $(tr '\n' ' ' <"$work/cli-new")"
check "merovin-cli pulls no Qt, X or Mesa package" bash -c "! grep -E '$DESKTOP_PACKAGES' '$work/cli-new'"

step "a headless site: the simulator, mosquitto, the service's settings"
box BOARDSIM="/srv/merovin/merovin-boardsim_${version}_amd64.deb" <<'EOF'
apt-get install -y -q --no-install-recommends "$BOARDSIM" mosquitto mosquitto-clients >/root/install-rest.log 2>&1
# The simulator's pseudo-terminals get what udev gives a USB adapter:
# root:dialout, mode 0660.
mount -o remount,gid="$(getent group dialout | cut -d: -f3)",mode=0660 /dev/pts
useradd --create-home --groups dialout tech
useradd --create-home visitor
cat >/etc/mosquitto/conf.d/merovin.conf <<'END'
listener 1883 127.0.0.1
allow_anonymous false
password_file /etc/mosquitto/passwd
END
mosquitto_passwd -c -b /etc/mosquitto/passwd hall hall-secret
mosquitto_passwd -b /etc/mosquitto/passwd watcher watcher-secret
chown root:mosquitto /etc/mosquitto/passwd
chmod 640 /etc/mosquitto/passwd
systemctl restart mosquitto
systemd-run --quiet --unit=boardsim-$INSTANCE -p Type=exec /usr/bin/boardsim --steady --link /run/$INSTANCE
install -d /etc/merovin "/etc/systemd/system/$UNIT.d"
cat >"/etc/merovin/serve-$INSTANCE.env" <<END
MEROVIN_PORT=/run/$INSTANCE
MEROVIN_SERVE_ARGS=--mqtt mqtt://127.0.0.1:1883 --mqtt-user hall --topic site/$INSTANCE
END
(umask 077 && echo hall-secret >"/etc/merovin/serve-$INSTANCE.password")
cat >"/etc/systemd/system/$UNIT.d/test-pseudo-terminal.conf" <<'END'
# This system test's line is the simulator's pseudo-terminal.
[Service]
DeviceAllow=char-pts rw
END
systemctl daemon-reload
for i in $(seq 100); do [ -L "/run/$INSTANCE" ] && break; sleep 0.1; done
ls -lL "/run/$INSTANCE"
EOF

# A container may not be let enforce DevicePolicy= (no device cgroup of its
# own); then the unit's DeviceAllow= lines are not tried here, and it says so.
box <<'EOF'
if systemd-run --quiet --wait --collect -p DevicePolicy=closed sh -c "exec 3<>/run/$INSTANCE" 2>/dev/null; then
  echo "note: this machine does not enforce DevicePolicy=; the unit's DeviceAllow= lines are not tried"
else
  echo "DevicePolicy= is enforced: the unit opens the pseudo-terminal through the drop-in's DeviceAllow=char-pts"
fi
EOF

# Helpers the checks below run in the machine.
helpers=$(
  cat <<'EOF'
# until SECONDS COMMAND...: runs the command until it succeeds; fails after the time.
until_ok() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do ((SECONDS < end)) || return 1; sleep 0.2; done
}
# The retained value of a topic, as the user watcher reads it.
retained() { mosquitto_sub -h 127.0.0.1 -u watcher -P watcher-secret -t "$1" -C 1 -W 3 2>/dev/null; }
is_retained() { [ "$(retained "$1")" = "$2" ]; }
prop() { systemctl show -P "$1" "$UNIT"; }
# prop_is NAME VALUE: asked anew at each call, as until_ok calls it.
prop_is() { [ "$(prop "$1")" = "$2" ]; }
prop_is_not() { ! prop_is "$@"; }
share_read() { runuser -u "$1" -- merovin-cli --port "unix:/run/merovin/$INSTANCE.sock" read temp; }
serving() { [ "$(prop ActiveState)" = active ] && [ -S "/run/merovin/$INSTANCE.sock" ] && share_read tech >/dev/null 2>&1; }
EOF
)
# hbox < SCRIPT: box with the helpers.
hbox() { box "$@" < <(echo "$helpers"; cat); }

step "a headless site: merovin-serve@$INSTANCE starts and serves"
check "the unit starts and shares the line" hbox <<'EOF'
systemctl start "$UNIT"
until_ok 20 serving || { systemctl status --no-pager "$UNIT"; journalctl -u "$UNIT" --no-pager | tail; exit 1; }
EOF
check "serve runs as its own user, merovin, in the device's group" hbox <<'EOF'
pid=$(prop MainPID)
gid=$(stat -L -c %g "/run/$INSTANCE")
grep '^Uid:\|^Groups:' "/proc/$pid/status"
id merovin
[ "$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")" = "$(id -u merovin)" ] && [ "$(id -u merovin)" != 0 ]
grep -q "^Groups:.*\b$gid\b" "/proc/$pid/status"
EOF
check "the share is /run/merovin/$INSTANCE.sock, the device's group, mode 0660" hbox <<'EOF'
stat -c '%F %u:%g %a' "/run/merovin/$INSTANCE.sock"
[ "$(stat -c '%F %g %a' "/run/merovin/$INSTANCE.sock")" = "socket $(stat -L -c %g "/run/$INSTANCE") 660" ]
[ "$(stat -c %u "/run/merovin/$INSTANCE.sock")" = "$(awk '/^Uid:/ { print $2 }' "/proc/$(prop MainPID)/status")" ]
EOF
check "a user in the device's group reads the board through the share" hbox <<'EOF'
share_read tech | tee /dev/stderr | grep -qx 'temp 23.00'
EOF
check "a user outside the device's group cannot" hbox <<'EOF'
if share_read visitor 2>/root/visitor.err; then exit 1; fi
cat /root/visitor.err
grep -qi 'permission denied' /root/visitor.err
EOF
check "the states reach the broker with the password credential" hbox <<'EOF'
until_ok 10 is_retained "site/$INSTANCE/status" online
retained "site/$INSTANCE/0/state" | tee /dev/stderr | grep -q '"temp": *23'
EOF
box <<<'systemd-analyze security "$UNIT" | grep "Overall exposure level"' | tee "$work/exposure"
check "systemd-analyze security rates the unit 2.0 or less" grep -Eq ': (0\.[0-9]|1\.[0-9]|2\.0) ' "$work/exposure"

step "a headless site: the board pulled and back"
check "serve follows the board away and back on the same link" hbox <<'EOF'
pid=$(prop MainPID)
systemctl stop "boardsim-$INSTANCE"
until_ok 15 is_retained "site/$INSTANCE/0/availability" offline
systemd-run --quiet --unit="boardsim-$INSTANCE" -p Type=exec /usr/bin/boardsim --steady --link "/run/$INSTANCE"
until_ok 15 is_retained "site/$INSTANCE/0/availability" online
until_ok 10 serving
[ "$(prop MainPID)" = "$pid" ] || { echo "serve was restarted, not followed"; exit 1; }
EOF

step "a headless site: serve killed with SIGKILL"
check "the killed serve is restarted and shares again past its stale socket" hbox <<'EOF'
pid=$(prop MainPID)
restarts=$(prop NRestarts)
systemctl kill -s KILL "$UNIT"
until_ok 5 prop_is_not MainPID "$pid"
[ -S "/run/merovin/$INSTANCE.sock" ] || { echo "the killed serve left no socket"; exit 1; }
until_ok 20 serving || { journalctl -u "$UNIT" --no-pager | tail; exit 1; }
[ "$(prop NRestarts)" -gt "$restarts" ]
EOF

step "a headless site: systemctl stop"
check "systemctl stop ends serve within TimeoutStopSec, the socket gone" hbox <<'EOF'
start=$(date +%s%N)
systemctl stop "$UNIT"
took=$((($(date +%s%N) - start) / 1000000))
echo "stopped in $took ms; result $(prop Result), status $(prop ExecMainStatus)"
limit=$(($(prop TimeoutStopUSec | sed 's/s$//') * 1000))
[ "$took" -lt "$limit" ] && [ "$(prop Result)" = success ] && [ "$(prop ExecMainStatus)" = 0 ]
[ ! -e "/run/merovin/$INSTANCE.sock" ]
EOF

step "a headless site: no password file"
check "without a password file (a broker without logins) the unit starts and publishes" hbox <<'EOF'
rm "/etc/merovin/serve-$INSTANCE.password"
sed -i 's/ --mqtt-user hall//' "/etc/merovin/serve-$INSTANCE.env"
sed -i 's/^allow_anonymous false/allow_anonymous true/' /etc/mosquitto/conf.d/merovin.conf
systemctl restart mosquitto
systemctl reset-failed "$UNIT" 2>/dev/null || true
systemctl start "$UNIT" || { systemctl status --no-pager "$UNIT" | grep -i 'main pid\|process:\|active:'; exit 1; }
until_ok 20 serving || { systemctl status --no-pager "$UNIT"; exit 1; }
until_ok 10 is_retained "site/$INSTANCE/status" online
systemctl stop "$UNIT"
EOF

step "a headless site: a password file without --mqtt-user"
check "a password file without --mqtt-user ends with status 2, not restarted" hbox <<'EOF'
(umask 077 && echo hall-secret >"/etc/merovin/serve-$INSTANCE.password")
systemctl reset-failed "$UNIT" 2>/dev/null || true
systemctl start "$UNIT" || true
until_ok 20 prop_is ActiveState failed || {
  echo "state $(prop ActiveState) ($(prop SubState)), status $(prop ExecMainStatus), restarts $(prop NRestarts)"
  journalctl -u "$UNIT" --no-pager -o short-precise | tail
  exit 1
}
journalctl -u "$UNIT" --no-pager | grep -q 'holds a password, but no --mqtt-user'
restarts=$(prop NRestarts)
# RestartSec= is 5 s: a restart would have come by now.
sleep 6
echo "state $(prop ActiveState), status $(prop ExecMainStatus), restarts $(prop NRestarts)"
[ "$(prop ExecMainStatus)" = 2 ] && [ "$(prop ActiveState)" = failed ] && [ "$(prop NRestarts)" = "$restarts" ]
EOF
box <<'EOF' >"$work/site-sizes"
dpkg-query -W -f='${Package} ${Version} ${Installed-Size} kB\n' merovin-cli merovin-boardsim
EOF
power_off

# ---------------------------------------------------------------------------
step "a desk: boot"
boot desk

step "a desk: merovin $OLD_VERSION, then the packages of $version"
box OLD="/srv/old/merovin_${OLD_VERSION}_amd64.deb" <<'EOF'
apt-get -q update >/root/update.log
apt-get install -y -q --no-install-recommends "$OLD" >/root/install-old.log 2>&1
grep "additional disk space" /root/install-old.log || true
dpkg -S /usr/bin/merovin-cli /usr/bin/boardsim
EOF
# dpkg unpacks them in the order given, as apt may order them: merovin-cli's
# and boardsim's files are still merovin $OLD_VERSION's when they come.
check "the packages of $version install over merovin $OLD_VERSION" \
  box NEW="/srv/merovin/merovin-cli_${version}_amd64.deb /srv/merovin/merovin-boardsim_${version}_amd64.deb /srv/merovin/merovin_${version}_amd64.deb" <<'EOF'
# shellcheck disable=SC2086
dpkg --install --auto-deconfigure $NEW >/root/install-new.log 2>&1 || { grep -i 'error\|overwrite' /root/install-new.log; exit 1; }
EOF
check "each file is in its package, every package at $version" box VERSION="$version" <<'EOF'
for owned in merovin:/usr/bin/merovin merovin-cli:/usr/bin/merovin-cli merovin-boardsim:/usr/bin/boardsim \
    merovin-cli:/usr/lib/systemd/system/merovin-serve@.service \
    merovin-cli:/usr/share/bash-completion/completions/merovin-cli \
    merovin:/usr/share/metainfo/org.example.merovin.metainfo.xml; do
  package=${owned%%:*} path=${owned#*:}
  [ "$(dpkg -S "$path" | cut -d: -f1)" = "$package" ] || { echo "$path: $(dpkg -S "$path")"; exit 1; }
done
for package in merovin merovin-cli merovin-boardsim; do
  [ "$(dpkg-query -W -f='${Version}' "$package")" = "$VERSION" ] || { echo "$package is not at $VERSION"; exit 1; }
done
[ "$(merovin-cli --version)" = "merovin-cli $VERSION" ] && [ "$(boardsim --version)" = "boardsim $VERSION" ]
EOF
check "dpkg is content: no package half-installed, every file as packaged" box <<'EOF'
audit=$(dpkg --audit)
[ -z "$audit" ] || { echo "$audit"; exit 1; }
changed=$(dpkg --verify merovin merovin-cli merovin-boardsim)
[ -z "$changed" ] || { echo "$changed"; exit 1; }
apt-get check -q
EOF
box <<'EOF' >"$work/desk-sizes"
dpkg-query -W -f='${Package} ${Version} ${Installed-Size} kB\n' merovin merovin-cli merovin-boardsim
EOF
power_off
step ""

echo
echo "== the packages' installed sizes"
cat "$work/site-sizes" "$work/desk-sizes"
echo
echo "== steps"
printf '%s\n' "${step_times[@]}"
printf '%4d s  in all\n' "$(($(date +%s) - started))"
echo
echo "$passed passed, $failed failed"
((failed == 0))
