#!/usr/bin/env bash
# The full fault matrix: every program (the window offscreen, merovin-cli read,
# a one-shot command, scan, watch, serve) runs its scenario once per call site
# it reaches and errno that call gives, with that one call failed
# (tests/faults/). Prints a Markdown table of sites by errnos, with what
# happened, and the totals; the runs' lines stay in build/fault-matrix/.
#
#   scripts/fault-matrix.sh                 # JOBS=2 runs at a time
#   JOBS=3 BUILD_DIR=build scripts/fault-matrix.sh
#   scripts/fault-matrix.sh window serve    # some of the programs
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-2}
OUT=$BUILD_DIR/fault-matrix

if [[ ! -x $BUILD_DIR/tests/fault_tests && -z ${SKIP_BUILD:-} ]]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# SKIP_BUILD=1 runs the programs as they are (a copy of a build kept aside).
[[ -n ${SKIP_BUILD:-} ]] || nice -n 10 cmake --build "$BUILD_DIR" -j2 --target fault_tests >/dev/null

filter='Programs/FaultMatrix.*'
if (($#)); then
    filter=$(printf 'Programs/FaultMatrix.*/%s_*:' "$@")
fi

rm -rf "$OUT"
mkdir -p "$OUT"
# Qt's runtime directory, private, as the tests' own.
export XDG_RUNTIME_DIR=$PWD/$BUILD_DIR/xdg-runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
# Each shard in a session of its own, so that an interrupted matrix takes its
# simulators, brokers and programs with it.
trap 'for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done' INT TERM
for ((i = 0; i < JOBS; i++)); do
    FAULT_MATRIX=full FAULT_SHARD="$i/$JOBS" FAULT_TABLE="$OUT/runs-$i.tsv" QT_QPA_PLATFORM=offscreen \
        setsid nice -n 10 "$BUILD_DIR/tests/fault_tests" --gtest_filter="$filter" >"$OUT/shard-$i.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

cat "$OUT"/runs-*.tsv >"$OUT/runs.tsv"
# Every shard records the same sites; one copy of each.
sort -u "$OUT"/runs-*.tsv.sites >"$OUT/sites.tsv"

python3 - "$OUT/runs.tsv" "$OUT/sites.tsv" <<'PY'
import collections, sys
# A line of fewer fields is the rest of a finding that held a line end.
runs = [(l.rstrip('\n').split('\t') + [''] * 9)[:9] for l in open(sys.argv[1]) if l.count('\t') >= 6]
sites = [l.rstrip('\n').split('\t') for l in open(sys.argv[2]) if l.strip()]

def kind(finding):
    if finding == 'ok':
        return 'ok'
    kinds = []
    for f in finding.split('; '):
        for key, name in (('ended by signal', 'died'), ('still running', 'hang'), ('damaged', 'damaged'),
                          ('cut', 'damaged'), ('temporary file', 'left a temporary file'),
                          ('not said', 'not said'), ('polling', 'stopped polling'),
                          ('exchange failed', 'lost an exchange'), ('status', 'failed status')):
            if key in f:
                kinds.append(name)
                break
        else:
            kinds.append('other')
    return ', '.join(sorted(set(kinds)))

rows = collections.OrderedDict()
errnos = collections.OrderedDict()
programs = collections.defaultdict(set)
totals = collections.Counter()
storms = [r for r in runs if r[1] == 'every I/O call']
runs = [r for r in runs if r[1] != 'every I/O call']
for program, call, where, err, fired, status, finding, notes, said in runs:
    key = (call, where)
    rows.setdefault(key, collections.OrderedDict()).setdefault(err, collections.Counter())
    programs[key].add(program)
    result = kind(finding) if fired == 'fired' else 'not reached'
    if result == 'ok':
        if 'got over it' in notes:
            result = 'got over it'
        elif 'said (' in notes:
            result = 'said'
        elif 'log page' in notes:
            result = 'told on the log page'
        else:
            result = 'passed'

    rows[key][err][result] += 1
    totals[result] += 1
site_count = len({(s[0], s[1], s[2]) for s in sites})
print('| Call | Site | Programs | Runs | What happened, by errno |')
print('|---|---|---|---|---|')
for (call, where), by in sorted(rows.items(), key=lambda r: (r[0][1], r[0][0])):
    n = sum(sum(c.values()) for c in by.values())
    cells = []
    for err, c in by.items():
        cells.append(err + ': ' + ', '.join(f'{v} {k}' for k, v in sorted(c.items())))
    print(f'| `{call}` | `{where}` | {", ".join(sorted(programs[(call, where)]))} | {n} | {"; ".join(cells)} |')
print()
print(f'Call sites (program and site): {site_count}; distinct sites: {len({(s[1], s[2]) for s in sites})}; runs: {len(runs)}')
for k, v in sorted(totals.items()):
    if v:
        print(f'- {k}: {v}')
if storms:
    print()
    print('libfiu, EINTR and short counts at random over the whole program:')
    by = collections.defaultdict(collections.Counter)
    for program, call, where, err, fired, status, finding, notes, said in storms:
        by[program][kind(finding)] += 1
    for program, c in sorted(by.items()):
        print(f'- {program}: ' + ', '.join(f'{v} {k}' for k, v in sorted(c.items())))
PY
echo "Runs: $OUT/runs.tsv"
exit "$status"
