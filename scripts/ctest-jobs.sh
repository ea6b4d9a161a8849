#!/usr/bin/env bash
# How many tests ./test runs at once: three per core. The tests spend most of
# their time waiting for the programs they start (a board's answer, a window's
# tick, a deadline), so two cores finish the suite in about half the time with
# six at once as with two; the CPU they use stays the same.
echo $(($(nproc) * 3))
