# The Debian packages the project builds with, and the one way the scripts
# install what is missing. Sourced by scripts/setup.sh, fuzz.sh and sanitize.sh.
BASE_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev
               libbenchmark-dev fonts-dejavu-core xvfb xauth)

# Installs the named packages that are missing (as root), or says which to
# install and fails (as anyone else).
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
