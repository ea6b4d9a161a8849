# The Debian packages each command needs, and the one way they are installed.
# Sourced by scripts/setup.sh, scripts/package.sh and scripts/check-package.sh.

# Building the programs; qt6-l10n-tools makes the window's translations (lrelease);
# serve's MQTT client links libmosquitto and reads and writes JSON with nlohmann-json;
# its browser console serves HTTP(S) with libmicrohttpd. ninja-build runs the build
# (it starts a program's files while the libraries it links are still being
# compiled) and ccache keeps what was compiled for the next clean build.
BUILD_PACKAGES=(cmake make ninja-build ccache g++ pkg-config qt6-base-dev qt6-l10n-tools libmosquitto-dev nlohmann-json3-dev
    libmicrohttpd-dev)
# The window's font, and the virtual display ./run starts it on when there is none.
RUN_PACKAGES=(fonts-dejavu-core xvfb xauth)
# The tests and benchmarks (ser2net: the serial device server the network
# channel is tested against; the metrics file is read back with the
# Prometheus client library's parser and checked with promtool, package prometheus;
# mosquitto: the MQTT broker the client is tested against, with mosquitto_passwd;
# openssl: the command that makes the test broker's and HTTPS certificates; curl: the HTTPS client;
# chromium: the browser the tests of serve's browser console drive headless;
# fiu-utils: libfiu's fiu-run and fiu-ctrl with its POSIX preload, for the fault
# matrix; binutils: addr2line, which names the matrix's call sites).
TEST_PACKAGES=(libgtest-dev ser2net libbenchmark-dev python3-prometheus-client prometheus mosquitto openssl curl chromium
    fiu-utils binutils)
# The Debian package: dpkg-shlibdeps, the ELF check cpack runs before it, man pages.
PACKAGING_PACKAGES=(dpkg-dev file help2man)
# scripts/windows.sh: merovin-cli cross-built for Windows (MinGW-w64, GCC 12
# with POSIX threads), Wine to run it in tests/windows, zip for its zip;
# googletest: GoogleTest's source, built for Windows with the tests that hold
# there (tests/windows, run by tests/windows/run-unit.sh).
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 zip googletest)
# scripts/qt-windows.sh, when it builds Qt for Windows from Debian's qt6-base
# source: the host Qt of the same release for moc, rcc, uic and Qt's CMake
# host files (qt6-base-dev, qt6-base-dev-tools), the MinGW-w64 compiler, cmake
# and ninja-build for Qt's build, xz-utils to unpack the source (taken with
# apt-get source --download-only and unpacked by tar, so dpkg-source is not
# needed), patch for the project's one change to it.
QT_WINDOWS_PACKAGES=(qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix cmake ninja-build xz-utils patch)
# The package check: the window's close message, the package's checkers, and
# the bash that loads merovin-cli's completion.
CHECK_PACKAGES=(python3-xlib lintian appstream bash-completion)
# The system test: the Debian it boots is made by debootstrap (which fetches
# with wget) and booted by systemd-nspawn (systemd-container); nsenter (util-linux)
# runs the test's commands in it.
SYSTEM_TEST_PACKAGES=(debootstrap wget systemd-container util-linux)

# Of those, the packages that also bring a service the tests never use, which
# Debian would start and enable: ser2net's default configuration offers
# /dev/ttyS0 (often the machine's own console) and other ports to every local
# user, prometheus runs a server on port 9090, mosquitto a broker on port 1883.
# When this script installs them, their services are neither started nor
# enabled; the tests start their own ser2net and mosquitto and use only
# promtool. One installed before is left as it is.
QUIET_SERVICE_PACKAGES=(ser2net prometheus mosquitto)

# The browser tests' node packages (tests/browser, pinned by its
# package-lock.json). node and npm are taken as the machine has them: they are
# looked for as commands, not as Debian packages, since a Node.js installed
# from elsewhere brings its own npm, which Debian's npm package would conflict
# with; Debian's nodejs and npm are installed only when a command is missing.
# npm ci runs when node_modules is missing or older than the lock file.
install_browser_test_modules() {
  local need=() dir=tests/browser
  command -v node >/dev/null || need+=(nodejs)
  command -v npm >/dev/null || need+=(npm)
  ((${#need[@]} == 0)) || install_missing "${need[@]}"
  if [[ ! -f $dir/node_modules/.package-lock.json || $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]]; then
    echo "Installing the browser tests' node packages (npm ci in $dir)"
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
}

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
    install_without_services "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root:  apt-get install ${missing[*]}" >&2
    echo "(or, where sudo is set up:  sudo apt-get install ${missing[*]})" >&2
    return 1
  fi
}

# apt-get install, with the services of QUIET_SERVICE_PACKAGES among them not
# started (policy-rc.d says no while it runs) and then not enabled either.
install_without_services() {
  local quiet=() p q policy=/usr/sbin/policy-rc.d
  for p in "$@"; do
    for q in "${QUIET_SERVICE_PACKAGES[@]}"; do [[ $p == "$q" ]] && quiet+=("$p"); done
  done
  if ((${#quiet[@]})) && [[ ! -e $policy ]]; then
    printf '#!/bin/sh\n# placed by merovin scripts/debian-packages.sh for one install\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    local status=0
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" || status=$?
    rm -f "$policy"
    ((status == 0)) || return "$status"
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
  fi
  if ((${#quiet[@]})) && command -v systemctl >/dev/null; then
    for p in "${quiet[@]}"; do
      systemctl disable "$p.service" >/dev/null 2>&1 || true
      if [[ -d /run/systemd/system ]]; then systemctl stop "$p.service" >/dev/null 2>&1 || true; fi
    done
    echo "Left off: the services of ${quiet[*]} (installed for the tests, which start their own)"
  fi
}
