#!/usr/bin/env bash
# Makes Qt 6.4.2 for Windows x86_64 (QtCore, QtGui, QtWidgets; the qwindows,
# qoffscreen and qminimal platforms, the Windows Vista style, ICO images) for
# the Windows cross-build, and prints as its last line the prefix to give
# CMake as CMAKE_PREFIX_PATH. Messages go to standard error.
#   scripts/qt-windows.sh [--cached]
# --cached (./test): only 1 and 2; exits 1 when neither gives a Qt, never
# starting the long build.
# Where it comes from, first found first:
#   1. the cache, ${MEROVIN_QT_WIN64:-~/.cache/merovin/qt-6.4.2-win64}, when complete;
#   2. a prebuilt tarball: $MEROVIN_QT_WIN64_TARBALL, else
#      ../shared/qt-win64/qt-6.4.2-win64.tar.xz beside the checkout, unless
#      it lacks Qt's files or holds a DLL that objdump cannot read;
#   3. built from Debian's qt6-base source package with MinGW-w64 (about half
#      an hour on two cores; root is needed to enable deb-src and install).
# A cache folder appears only whole (made beside it, then renamed), so a run
# that stops half-way never leaves one that looks complete.
set -eEuo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

qt_version=6.4.2
merovin_cache=$HOME/.cache/merovin
cache=$(realpath -m "${MEROVIN_QT_WIN64:-$merovin_cache/qt-$qt_version-win64}")
tarball=${MEROVIN_QT_WIN64_TARBALL:-$repo/../shared/qt-win64/qt-$qt_version-win64.tar.xz}
stamp=.merovin-qt-complete
patch_file=$repo/scripts/qt-windows/qwindows-fontdatabase.patch

say() { echo "qt-windows: $*" >&2; }
die() { say "$*"; exit 1; }
# A command that fails where no die names the reason still says which it was.
trap 'say "failed: $BASH_COMMAND (line $LINENO)"' ERR

# The files a Widgets program needs; a cache is complete when it has them and
# the stamp, written last.
has_qt() {
  [[ -f $1/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake && -f $1/bin/Qt6Widgets.dll &&
    -f $1/plugins/platforms/qwindows.dll ]]
}
complete() { has_qt "$1" && [[ -f $1/$stamp ]]; }

staging=
cleanup() { [[ -z $staging ]] || rm -rf "$staging"; }

# The DLLs among the files that the MinGW objdump cannot read: a DLL cut short
# or with bytes lost in the middle loads on Windows and crashes in its first
# call (a Qt6Widgets.dll with its export table shifted by 12 bytes did so).
damaged_dlls() {
  local f
  while IFS= read -r -d '' f; do
    x86_64-w64-mingw32-objdump -p "$f" >/dev/null 2>&1 || echo "${f#"$1"/}"
  done < <(find "$1/bin" "$1/plugins" -name '*.dll' -print0)
}

# Whether a Qt prefix (from what $2 names) has Qt's files and only sound
# DLLs; says what is wrong when not.
usable_qt() {
  local damaged
  has_qt "$1" || { say "the Qt from $2 lacks QtWidgets, its DLL or the qwindows plugin"; return 1; }
  damaged=$(damaged_dlls "$1")
  [[ -z $damaged ]] || { say "the Qt from $2 has damaged DLLs: $damaged"; return 1; }
}

# Puts a checked prefix in place: readable by all like any installed Qt,
# the stamp last, then one rename.
install_prefix() {
  local prefix=$1 how=$2
  chmod 755 "$prefix"
  printf 'Qt %s for Windows x86_64, from %s, %s\n' "$qt_version" "$how" "$(date -u +%FT%TZ)" >"$prefix/$stamp"
  mv -T "$prefix" "$cache" || die "could not rename $prefix to $cache"
}

# Where the source of these DLLs is, for the licence folder a zip of them carries.
write_source_note() {
  cat >"$1/licenses/SOURCE.txt" <<NOTE
Qt $qt_version (qtbase: QtCore, QtGui, QtWidgets and their plugins) is available
under the GNU LGPL version 3, or the GNU GPL version 2 or 3.
These DLLs were built with Debian's MinGW-w64 from the source of Debian 12's
qt6-base $2 (apt-get source qt6-base, with deb-src enabled):
its upstream tarball without Debian's patches, changed only in the qwindows
plugin's choice of font database (scripts/qt-windows/qwindows-fontdatabase.patch
in merovin's source).
NOTE
}

# Unpacks the tarball into the cache; fails, leaving no cache, when it lacks
# Qt's files or holds a damaged DLL.
from_tarball() {
  say "unpacking $tarball into $cache"
  staging=$(mktemp -d "$cache.unpack.XXXXXX")
  tar -xJf "$tarball" -C "$staging" || { say "could not unpack $tarball"; return 1; }
  local top=$staging/qt-$qt_version-win64
  usable_qt "$top" "$tarball" || return 1
  # Made without Qt's licence texts: the GPL and LGPL texts Debian keeps.
  if [[ ! -d $top/licenses ]]; then
    mkdir "$top/licenses" && cp /usr/share/common-licenses/{LGPL-3,GPL-3,GPL-2} "$top/licenses/" &&
      write_source_note "$top" 6.4.2+dfsg-10 || die "could not write the licence texts into $top/licenses"
  fi
  install_prefix "$top" "the tarball $(basename "$tarball")"
  rmdir "$staging"
  staging=
}

# deb-src for bookworm main, as apt sees its sources. Added only when missing,
# from the same archive, with the same key, as the binary packages: apt
# refuses two entries for one archive that name different keys.
ensure_deb_src() {
  local targets deb uri entry signed_by file=/etc/apt/sources.list.d/merovin-deb-src.sources
  targets=$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI) $(SOURCESENTRY)')
  grep -q '^deb-src bookworm main ' <<<"$targets" && return
  deb=$(awk '$1 == "deb" && $2 == "bookworm" && $3 == "main" {print $4, $5; exit}' <<<"$targets")
  [[ -n $deb ]] || die "apt has no source for Debian bookworm main; is this Debian 12?"
  uri=${deb%% *}
  signed_by=$(entry_signed_by "${deb#* }")
  entry="Types: deb-src
URIs: $uri
Suites: bookworm
Components: main${signed_by:+
Signed-By: $signed_by}"
  if [[ $(id -u) -ne 0 ]]; then
    say "apt has no deb-src entry for bookworm main, needed for apt-get source qt6-base."
    say "As root, write these lines to $file and run apt-get update:"
    printf '%s\n' "$entry" >&2
    exit 1
  fi
  say "adding $file (deb-src for bookworm main)"
  printf '# Added by merovin scripts/qt-windows.sh: Qt for Windows is built from Debian qt6-base source.\n%s\n' \
    "$entry" >"$file"
  DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
}

# The key file an apt entry names (FILE:N: the Nth stanza of a .sources file,
# or line N of a one-line .list), or nothing when it names none.
entry_signed_by() {
  local file=${1%:*} n=${1##*:}
  case $file in
    *.sources) awk -v n="$n" 'BEGIN {RS = ""} NR == n' "$file" | sed -n 's/^Signed-By:[[:space:]]*//p' ;;
    *) sed -n "${n}p" "$file" | grep -o 'signed-by=[^] ]*' | cut -d= -f2 ;;
  esac
}

from_source() {
  install_missing "${QT_WINDOWS_PACKAGES[@]}" >&2
  ensure_deb_src
  apt-cache showsrc qt6-base >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get update -q >&2

  local work=$1
  say "building Qt from Debian's qt6-base source in $work (944 steps: half an hour on two idle cores, longer on busy ones)"
  rm -rf "$work"
  mkdir -p "$work/download"
  local debian_version
  debian_version=$(debian_qt_version)
  (cd "$work/download" && apt-get source --download-only -q "qt6-base=$debian_version") >&2 ||
    die "apt-get source qt6-base failed"
  local orig
  orig=$(echo "$work"/download/qt6-base_"$qt_version"*.orig.tar.*)
  [[ -f $orig ]] || die "no orig tarball of qt6-base $qt_version in $work/download"
  # The upstream source as Debian ships it, without Debian's own patches.
  mkdir "$work/src"
  tar -xf "$orig" -C "$work/src" --strip-components=1 || die "could not unpack $orig"
  tar -xf "$work"/download/qt6-base_*.debian.tar.* -C "$work" debian/copyright
  patch -d "$work/src" -p1 --forward --silent <"$patch_file" >&2 || die "$patch_file does not apply"

  staging=$(mktemp -d "$cache.build.XXXXXX")
  mkdir "$work/build"
  (
    cd "$work/build"
    # The prefix named in Qt's own files is the cache's; it is installed
    # into the staging folder and then renamed there.
    "$work/src/configure" -prefix "$cache" -xplatform win32-g++ -release -shared -qt-host-path /usr \
      -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-glib -no-direct2d \
      -no-feature-sql -no-feature-network -no-feature-testlib -no-feature-printsupport \
      -no-feature-concurrent -no-feature-xml -no-feature-vulkan -no-feature-tabletevent \
      -no-feature-windeployqt -no-feature-androiddeployqt -no-feature-macdeployqt \
      -qt-zlib -qt-libpng -no-libjpeg -no-gif -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    nice -n 10 ninja -j"$(nproc)"
    cmake --install . --prefix "$staging" --strip >/dev/null
  ) >&2 || die "Qt's build failed; its tree is kept in $work/build"

  mkdir "$staging/licenses"
  cp -r "$work/src/LICENSES/." "$staging/licenses/"
  cp "$work/debian/copyright" "$staging/licenses/debian-copyright"
  write_source_note "$staging" "$debian_version"
  usable_qt "$staging" "Debian's qt6-base source" || exit 1
  install_prefix "$staging" "Debian's qt6-base source"
  staging=
  rm -rf "$work"
}

# The Debian version of the host Qt: the source must be the same release, as
# the build runs the host's moc, rcc and uic.
debian_qt_version() {
  local v
  v=$(dpkg-query -W -f='${Source:Version}' qt6-base-dev-tools 2>/dev/null) || true
  [[ $v == "$qt_version"+* ]] || die "the host's qt6-base-dev-tools is '${v:-not installed}', not Qt $qt_version"
  echo "$v"
}

finish() {
  complete "$cache" || die "$cache is not a complete Qt after all"
  say "Qt $qt_version for Windows x86_64 is in $cache"
  echo "$cache"
}

# All in one function, read whole before it runs: the build takes half an
# hour, and bash reads a script's top level from the file as it goes.
main() {
  local cached_only=0
  [[ ${1:-} == --cached ]] && cached_only=1
  # One run per cache folder at a time; another waits for it and then finds
  # the cache made. The key keeps two caches (a check in /tmp and the default)
  # from waiting on each other.
  local key
  key=$(printf %s "$cache" | sha1sum | cut -c1-12)
  mkdir -p "$merovin_cache"
  exec 9>"$merovin_cache/qt-windows-$key.lock"
  if ! flock -n 9; then
    say "another run is making $cache; waiting for it"
    flock 9
  fi
  complete "$cache" && { finish; return; }

  if [[ -e $cache ]]; then
    # Never ours: only complete folders are renamed into place. An empty one
    # (made by hand) is taken; anything else is left to the user to look at.
    rmdir "$cache" 2>/dev/null ||
      die "$cache exists but is not a complete Qt (no $stamp, or files missing); remove it, or set MEROVIN_QT_WIN64 to another folder"
  fi
  mkdir -p "$(dirname "$cache")"
  # What a run that was killed left beside it; under the lock none is in use.
  rm -rf "$cache".unpack.* "$cache".build.*
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  source scripts/debian-packages.sh
  if [[ -f $tarball ]]; then
    # objdump reads the DLLs through (the MinGW compiler brings it).
    install_missing binutils-mingw-w64-x86-64 >&2
    from_tarball && { finish; return; }
    cleanup
    staging=
    ((cached_only)) && die "no Qt for Windows at hand (the tarball is not used); scripts/qt-windows.sh builds one"
    say "the tarball is not used; building from source instead"
  else
    ((cached_only)) && die "no Qt for Windows at hand (no cache, no tarball); scripts/qt-windows.sh builds one"
    say "no prebuilt tarball at $tarball"
  fi
  from_source "$merovin_cache/qt-windows-build-$key"
  finish
}

main "$@"
