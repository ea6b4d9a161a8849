#!/usr/bin/env bash
# How long a newcomer waits: a clean build of the window and the simulator (the
# first window of ./run), a clean build of the three programs, a clean build of
# merovin-cli.exe (MinGW-w64), a clean build with the tests, the same with a
# warm ccache, and the suite (ctest as ./test runs it, merovin-cli.exe under
# Wine included), each in a scratch build tree of its own. Each figure is
# printed as wall time, processor time of the whole process tree (user +
# system) and the load average before it, beside the figures recorded in
# docs/performance.md. On a machine that does other work meanwhile compare the
# processor times: a quiet machine's wall time is about the processor time
# divided by its cores.
#
#   scripts/time-setup.sh                # everything (about 15 min on 2 cores)
#   scripts/time-setup.sh build          # the clean builds only
#   scripts/time-setup.sh suite          # the suite only (builds first, untimed)
#   SCRATCH=/var/tmp/t scripts/time-setup.sh   # where the trees go (removed after)
#
# The packages must be installed (./test installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
what=${1:-all}
case $what in all | build | suite) ;; *) echo "usage: $0 [all|build|suite]" >&2; exit 2 ;; esac
SCRATCH=${SCRATCH:-$(mktemp -d /tmp/merovin-time.XXXXXX)}
mkdir -p "$SCRATCH"
trap 'rm -rf "$SCRATCH"' EXIT
SOURCE=$PWD
RECORDED=$SOURCE/docs/performance.md
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
testing=OFF
if package_installed libgtest-dev; then testing=ON; fi

# The figures recorded in the row LABEL of the table under "## Setup times"
# in docs/performance.md, each after its column's heading.
recorded() {
  awk -F'|' -v label="$1" '
    /^## Setup times/ { table = 1; next }
    table && /^## / { exit }
    table && heads && !/^\|/ { exit }
    table && /^\|/ && !heads { for (i = 3; i < NF; i++) { h[i] = $i; gsub(/^ +| +$/, "", h[i]) } heads = 1; next }
    table && /^\|/ && index($2, label) {
      line = "recorded:"
      for (i = 3; i < NF; i++) { v = $i; gsub(/^ +| +$/, "", v); line = line " " h[i] " " v ";" }
      print line; exit
    }
  ' "$RECORDED"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
add() { awk 'BEGIN { s = 0; for (i = 1; i < ARGC; i++) s += ARGV[i]; print s }' "$@"; }

# timed LABEL COMMAND...: runs the command, prints its wall and processor
# time (its own and its children's) and the load average before it, and adds
# them to the sum that `summed LABEL` prints and starts anew.
sum_wall=0 sum_cpu=0
timed() {
  local label=$1 before status=0 wall user sys
  shift
  before=$(load)
  /usr/bin/time -o "$SCRATCH/time" -f '%e %U %S' "$@" >"$SCRATCH/out" 2>&1 || status=$?
  if ((status != 0)); then
    tail -30 "$SCRATCH/out" >&2
    echo "$label: failed (status $status)" >&2
    return "$status"
  fi
  read -r wall user sys <"$SCRATCH/time"
  sum_wall=$(add "$sum_wall" "$wall")
  sum_cpu=$(add "$sum_cpu" "$user" "$sys")
  report "$label" "$wall" "$(add "$user" "$sys")" "load $before before"
}
summed() {
  report "$1" "$sum_wall" "$sum_cpu" "the two lines above"
  sum_wall=0 sum_cpu=0
}
report() {
  printf '%-40s %6.0f s wall, %6.0f s CPU (%s)\n' "$1:" "$2" "$3" "$4"
  local r
  r=$(recorded "$1")
  [[ -z $r ]] || printf '%-40s %s\n' "" "$r"
}

# configure TREE TESTING: a new tree. `timed` runs programs, not functions, so a
# timed configure is `rm -rf TREE` and the command itself.
cmake_configure=(cmake "${generator[@]}" -S "$SOURCE" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
configure() {
  rm -rf "$1"
  "${cmake_configure[@]}" -B "$1" -DBUILD_TESTING="$2" >/dev/null
}

if [[ $what != suite ]]; then
  echo "Clean builds in $SCRATCH, ccache off ($(nproc) cores)"
  export CCACHE_DISABLE=1
  # The first window: the window and the simulator, as ./run builds them first.
  tree=$SCRATCH/programs
  rm -rf "$tree"
  timed "configure" "${cmake_configure[@]}" -B "$tree" -DBUILD_TESTING=OFF
  timed "window and simulator" cmake --build "$tree" -j "$(nproc)" --target merovin boardsim
  summed "first window's build"
  # The three programs in one build, from nothing.
  rm -rf "$tree"
  timed "configure" "${cmake_configure[@]}" -B "$tree" -DBUILD_TESTING=OFF
  timed "the three programs" cmake --build "$tree" -j "$(nproc)" --target merovin boardsim merovin-cli
  summed "clean build of the programs"
  # merovin-cli.exe, as ./test builds it after the tests (configure included).
  rm -rf "$SCRATCH/all-windows"
  timed "merovin-cli.exe (MinGW-w64)" scripts/windows.sh "$SCRATCH/all-windows"
  summed "clean build of merovin-cli.exe"
  if [[ $testing == ON ]]; then
    tree=$SCRATCH/all
    rm -rf "$tree"
    timed "configure with the tests" "${cmake_configure[@]}" -B "$tree" -DBUILD_TESTING=ON
    timed "build with the tests" cmake --build "$tree" -j "$(nproc)"
    summed "clean build with the tests"
    if command -v ccache >/dev/null; then
      # A cache of its own, filled by one build and read by the next.
      unset CCACHE_DISABLE
      export CCACHE_DIR=$SCRATCH/ccache CCACHE_BASEDIR=$SCRATCH
      configure "$tree" ON
      timed "with the tests, filling ccache" cmake --build "$tree" -j "$(nproc)"
      configure "$tree" ON
      timed "with the tests, warm ccache" cmake --build "$tree" -j "$(nproc)"
      ccache --show-stats 2>/dev/null | grep -Ei '^ *(hits|misses|cacheable|direct|preprocessed)' | sed 's/^/    ccache: /' || true
      unset CCACHE_DIR CCACHE_BASEDIR
    fi
  fi
fi

if [[ $what != build ]]; then
  tree=$SCRATCH/all
  if [[ ! -f $tree/CTestTestfile.cmake ]]; then
    echo "Building the tests in $tree for the suite (not timed)"
    configure "$tree" ON
    cmake --build "$tree" -j "$(nproc)" >/dev/null
  fi
  # The Windows tree beside it, for windows_cli (as ./test builds it).
  if [[ ! -x $tree-windows/merovin-cli.exe ]]; then
    echo "Building merovin-cli.exe in $tree-windows for the suite (not timed)"
    scripts/windows.sh "$tree-windows" >/dev/null
  fi
  status=0
  read -ra parallel <<<"$(scripts/ctest-parallel.sh "$tree")"
  (cd "$tree" && timed "tests alone" ctest "${parallel[@]}" --output-on-failure) || status=$?
  # Each test's own time, from ctest's lines "Test #N: name ....   Passed   1.23 sec".
  awk '/ Test +#[0-9]+: / {
         for (i = 1; i <= NF; i++) if ($i == "sec") t = $(i - 1)
         name = $4
         if (name ~ /^fault_subset/) fault += t
         else if (name == "browser_console") browser += t
         else if (name == "windows_cli") windows += t
         else rest += t
         all += t; n++
       }
       END { printf "    %d tests, %.0f s of test time: fault subset %.0f s, browser %.0f s, Windows under Wine %.0f s, the rest %.0f s\n", n, all, fault, browser, windows, rest }' \
    "$SCRATCH/out"
  awk '/ Test +#[0-9]+: / { for (i = 1; i <= NF; i++) if ($i == "sec") print $(i - 1), $4 }' "$SCRATCH/out" | sort -rn | head -8 |
    awk '{ printf "    longest: %6.1f s  %s\n", $1, $2 }'
  exit "$status"
fi
