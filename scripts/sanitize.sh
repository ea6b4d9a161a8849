#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan (leak checks on, any undefined behaviour fatal) and runs the
# whole test suite there but the Windows test. Extra arguments go to ctest.
#   scripts/sanitize.sh            BUILD_DIR=build-x scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
install_browser_test_modules

BUILD=${BUILD_DIR:-build-asan}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -Og -g1: instrumented test files compile three times faster than at -O2 -g
# and still give every report its function, file and line.
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DMEROVIN_SANITIZE=ON \
    "${launcher[@]}"
fi
cmake --build "$BUILD" -j "$(nproc)"
# The benchmarks too, which ./test does not build, so that CI compiles them.
cmake --build "$BUILD" -j "$(nproc)" --target benchmarks

# A finding fails the test that made it. Leaks are checked when each program
# ends (the default on Linux, named here so that it stays on).
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-system.supp:print_suppressions=0
cd "$BUILD"
# Not the Windows test (label windows): merovin-cli.exe is no sanitized
# program, and ./test runs it.
ctest --output-on-failure -j "$(nproc)" -LE windows "$@"
