#!/usr/bin/env bash
# Tries the Debian packages as an administrator and an operator would, as root:
# lintian finds no error or warning in them; installs them with apt, checks the
# AppStream data, runs every program's --help and --version from the PATH,
# tries merovin-cli's completion in a bash that loads it, starts the
# console under Xvfb as a user who is not root and closes its window as a
# window manager does, checks where the settings went, removes the packages and
# checks that nothing of them is left. The serial devices /dev/ttyS* are hidden
# from the console by a private mount namespace, so no real port is opened.
# scripts/system-test.sh installs and runs them on a Debian booted in a container.
#   scripts/check-package.sh [PACKAGE.deb...]   (default: build-deb/merovin*.deb,
#                                                the window's, merovin-cli's and boardsim's)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
[[ $(id -u) -eq 0 ]] || { echo "Run as root: it installs and removes the package." >&2; exit 1; }

if (($#)); then debs=("$@"); else debs=(build-deb/merovin*_amd64.deb); fi
for deb in "${debs[@]}"; do
  [[ -f "$deb" ]] || { echo "No package $deb; build them with scripts/package.sh" >&2; exit 1; }
done
mapfile -t debs < <(realpath "${debs[@]}")
mapfile -t packages < <(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)
install_missing "${RUN_PACKAGES[@]}" "${CHECK_PACKAGES[@]}"

user=merovin-check
work=$(mktemp -d)
chmod 755 "$work"  # the user runs the start script from here
made_user=0
cleanup() {
  if ((made_user)); then
    userdel -r "$user" 2>/dev/null || echo "The user $user is left: remove it with userdel -r $user" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

echo "== lintian ${debs[*]}"
# As the user nobody: lintian warns against running it as root.
runuser -u nobody -- lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" ||
  fail "lintian found errors or warnings in ${debs[*]}"
echo "lintian: no errors, no warnings"

echo "== apt install ${debs[*]}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]}"
for package in "${packages[@]}"; do dpkg -L "$package"; done >"$work/files"
echo "== the packages' files"
cat "$work/files"

echo "== --help from the PATH"
for program in merovin merovin-cli boardsim; do
  grep -qx "/usr/bin/$program" "$work/files" || fail "$program is in none of ${packages[*]}"
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not found on the PATH"
  "$program" --help >"$work/help" || fail "$program --help ended with $?"
  echo "$program --help: $(wc -l <"$work/help") lines, first: $(head -1 "$work/help")"
done
grep -q "/usr/share/merovin/translations/merovin_en.qm" "$work/files" || fail "no English translation of the window"
echo "== --version from the PATH"
version=$(dpkg-query -W -f='${Version}' merovin)
for program in merovin merovin-cli boardsim; do
  [[ $("$program" --version) == "$program $version" ]] || fail "$program --version says \"$("$program" --version)\", not $version"
  echo "$program --version: $program $version"
done

echo "== AppStream data"
metainfo=$(grep -x '/usr/share/metainfo/.*\.metainfo\.xml' "$work/files") || fail "no AppStream data in the package"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate: $metainfo"

echo "== merovin-cli's completion in a bash that loads it as an interactive one does"
grep -qx /usr/share/bash-completion/completions/merovin-cli "$work/files" || fail "no bash completion of merovin-cli"
bash tests/cli/completion.sh merovin-cli || fail "merovin-cli's completion"

for page in merovin merovin-cli boardsim; do
  grep -q "/usr/share/man/man1/$page.1.gz" "$work/files" || fail "no man page of $page"
done

echo "== a start by a user who is not root"
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user"
  made_user=1
fi
home=$(getent passwd "$user" | cut -d: -f6)
settings="$home/.config/merovin/Merovin.ini"
rm -rf "$home/.config/merovin"
install -d -o "$user" -m 700 "$work/user"

# Sends WM_DELETE_WINDOW to the console's window: the close button's message.
cat >"$work/user/close.py" <<'EOF'
from Xlib import X, display, protocol
d = display.Display()
protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
closed = 0
for w in d.screen().root.query_tree().children:
    if "merovin" in (w.get_wm_class() or ()):
        w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        closed += 1
d.flush()
print(f"close sent to {closed} window(s)")
EOF
cat >"$work/user/start.sh" <<'EOF'
dir=$1
merovin --help | grep 'in use'
merovin --screenshots "$dir/shots" >"$dir/out" 2>&1 &
pid=$!
for _ in $(seq 150); do grep -q page2.png "$dir/out" && break; sleep 0.1; done
python3 "$dir/close.py"
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill $pid; echo "the window did not close"; fi
wait $pid
echo "merovin ended with $?"
cat "$dir/out"
EOF
chmod -R a+rX "$work/user"

# An unreadable empty file in place of every /dev/ttyS*, seen by this start only.
install -m 000 /dev/null "$work/no-port"
unshare --mount --propagation private -- bash -c '
  set -e
  for d in /dev/ttyS*; do [[ -e $d ]] && mount --bind "$1" "$d"; done
  for d in /dev/ttyS*; do [[ -e $d && ! -c $d ]] || { echo "$d is still a device" >&2; exit 1; }; done
  runuser -u "$2" -- env -i HOME="$3" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    xvfb-run -a bash "$4/start.sh" "$4"
' check "$work/no-port" "$user" "$home" "$work/user" | tee "$work/start.log"
grep -q "merovin ended with 0" "$work/start.log" || fail "the console did not end normally"
[[ -f "$settings" ]] || fail "no settings in $settings"
[[ $(stat -c %U "$settings") == "$user" ]] || fail "$settings does not belong to $user"
[[ ! -e /usr/bin/Merovin.ini ]] || fail "settings were written beside the program"
echo "$settings:"
cat "$settings"
[[ -f "$work/user/shots/page1.png" ]] && cp "$work/user/shots/page1.png" "$work/user/shots/page2.png" build-deb/ &&
  echo "pictures of this start: build-deb/page1.png, build-deb/page2.png"

echo "== apt remove ${packages[*]}"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${packages[@]}"
for package in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed) == not-installed ]] ||
    fail "dpkg still knows $package: $(dpkg-query -W -f='${db:Status-Status}' "$package")"
done
left=0
while read -r path; do
  [[ -e "$path" ]] || continue
  # A directory may stay where another package keeps files too.
  if [[ -d "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $path"
  left=1
done <"$work/files"
((left == 0)) || fail "files of the packages are left"
echo "Nothing of the packages is left; the settings stay in the user's home ($settings)."
echo "PACKAGE CHECK PASSED"
