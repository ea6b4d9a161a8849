# The Debian packages each command needs, and the one way they are installed.
# Sourced by scripts/setup.sh, scripts/package.sh and scripts/check-package.sh.

# Building the programs; qt6-l10n-tools makes the window's translations (lrelease).
BUILD_PACKAGES=(cmake make g++ qt6-base-dev qt6-l10n-tools)
# The window's font, and the virtual display ./run starts it on when there is none.
RUN_PACKAGES=(fonts-dejavu-core xvfb xauth)
# The tests and benchmarks (ser2net: the serial device server the network
# channel is tested against; the metrics file is read back with the
# Prometheus client library's parser and checked with promtool, package prometheus).
TEST_PACKAGES=(libgtest-dev ser2net libbenchmark-dev python3-prometheus-client prometheus)
# The Debian package: dpkg-shlibdeps, the ELF check cpack runs before it, man pages.
PACKAGING_PACKAGES=(dpkg-dev file help2man)
# The package check: the window's close message, the package's checkers, and
# the bash that loads merovin-cli's completion.
CHECK_PACKAGES=(python3-xlib lintian appstream bash-completion)

package_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# Installs those of the named packages that are missing when run as root;
# otherwise names them with the command that installs them, and fails.
install_missing() {
  local missing=() p
  for p in "$@"; do
    package_installed "$p" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root:  apt-get install ${missing[*]}" >&2
    echo "(or, where sudo is set up:  sudo apt-get install ${missing[*]})" >&2
    return 1
  fi
}
