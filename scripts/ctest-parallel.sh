#!/usr/bin/env bash
# The arguments ./test gives ctest to run tests side by side, for the build
# tree DIR (scripts/ctest-parallel.sh DIR): three tests per core, since most
# tests wait for the programs they start (a board's answer, a window's tick,
# a deadline), of which at most three for every two cores are the tests that
# keep the processor busy all along (the fault subset's pieces and the
# browser test, which ask for "cpu" in tests/CMakeLists.txt). More of those at
# once starve the programs they test past a board's 80 ms answer time.
set -euo pipefail
dir=$1
cores=$(nproc)
heavy=$(((cores * 3 + 1) / 2))
cat >"$dir/cpu-slots.json" <<JSON
{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": $heavy}]}]}
JSON
echo "-j $((cores * 3)) --resource-spec-file $(realpath "$dir/cpu-slots.json")"
