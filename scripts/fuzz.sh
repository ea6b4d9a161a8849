#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz and runs
# them one after another, each from its seed corpus, until it has run RUNS
# inputs or SECONDS_EACH seconds have passed (whichever comes first), or finds a fault.
#   scripts/fuzz.sh [TARGET...]          all targets when none is named
#   RUNS=10000000 SECONDS_EACH=1800 scripts/fuzz.sh tokens
# Inputs that libFuzzer finds new are kept in build-fuzz/corpus/TARGET (the
# checked-in seeds stay as they are); a fault leaves its input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its sanitizer runtimes are needed here only, not by ./test.
source scripts/debian-packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang libclang-rt-14-dev

BUILD=build-fuzz
RUNS=${RUNS:-10000000}
SECONDS_EACH=${SECONDS_EACH:-1800}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [[ ! -f $BUILD/CMakeCache.txt ]]; then
  cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DMEROVIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" >/dev/null
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n%_fuzz}")
  done
fi

jobs=$(($(nproc) < 2 ? $(nproc) : 2))
cmake --build "$BUILD" -j "$jobs" --target "${targets[@]/%/_fuzz}"

for t in "${targets[@]}"; do
  mkdir -p "$BUILD/corpus/$t"
  echo "== $t: up to $RUNS inputs or $SECONDS_EACH s"
  # Answers, parameter texts and settings are short; 1024 bytes leave room for more.
  (cd "$BUILD" && "tests/${t}_fuzz" -runs="$RUNS" -max_total_time="$SECONDS_EACH" -max_len=1024 \
     -print_final_stats=1 "corpus/$t" "../tests/fuzz/corpus/$t")
done
