#!/usr/bin/env bash
# The manual's alert rules, as a reader copies them: the yaml block of the
# "Many boards" section of docs/integrator.md, checked by promtool and run through rules-test.yml
# (a link down, a board that fails too often, and one that does not).
# Exits 77 (skipped) when promtool is not installed.
set -euo pipefail
doc=$1
here=$(dirname "$0")
command -v promtool >/dev/null || { echo "promtool is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/^## Many boards/ {in_section = 1; next}
     /^## / {in_section = 0}
     in_section && /^```yaml$/ {in_block = 1; next}
     in_block && /^```$/ {exit}
     in_block {print}' "$doc" >"$work/merovin.rules.yml"
[[ -s "$work/merovin.rules.yml" ]] || { echo "no yaml block in the Many boards section of $doc"; exit 1; }
cp "$here/rules-test.yml" "$work/"
promtool check rules "$work/merovin.rules.yml"
cd "$work" && promtool test rules rules-test.yml
