#!/bin/sh
# The serve unit's sandboxing as systemd rates it: "OK" or better (SAFE).
# Skipped (77) where systemd-analyze is not installed.
set -eu
unit=$1
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$unit" "$dir/merovin-serve@ttyUSB0.service"
line=$(systemd-analyze security --offline=true "$dir/merovin-serve@ttyUSB0.service" 2>&1 | grep 'Overall exposure level')
echo "$line"
case "$line" in
  *" OK "* | *" SAFE "*) exit 0 ;;
  *) echo "the unit's sandboxing is rated worse than OK" >&2; exit 1 ;;
esac
