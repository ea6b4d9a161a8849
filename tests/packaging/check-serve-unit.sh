#!/bin/sh
# The serve unit's sandboxing as systemd rates it: an exposure of 2.0 or less
# ("OK" or better). Skipped (77) where systemd-analyze is not installed.
# scripts/system-test.sh rates it again as installed, and starts it.
set -eu
unit=$1
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$unit" "$dir/merovin-serve@ttyUSB0.service"
line=$(systemd-analyze security --offline=true "$dir/merovin-serve@ttyUSB0.service" 2>&1 | grep 'Overall exposure level')
echo "$line"
exposure=$(echo "$line" | sed -n 's/.*: \([0-9][0-9]*\.[0-9]\) .*/\1/p')
case "$exposure" in
  0.* | 1.* | 2.0) exit 0 ;;
  *) echo "the unit's sandboxing is rated ${exposure:-(no figure)}, above 2.0" >&2; exit 1 ;;
esac
