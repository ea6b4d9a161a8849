#!/bin/sh
# What each program loads, as the dynamic loader resolves it (ldd, so the
# libraries' own libraries too: GnuTLS comes in through libmicrohttpd): the
# window none of serve's transports, merovin-cli and boardsim no Qt, boardsim
# no transport either. Each program must also load what it is known to need,
# so that a change in ldd's output or in these patterns fails here instead of
# passing everything. A library only named on the link line is dropped by
# Debian's --as-needed (not in the sanitizer build) and passes: what counts
# is what the program loads.
# Usage: check-links.sh WINDOW CLI BOARDSIM
set -eu
window=$1 cli=$2 sim=$3
transports='lib(mosquitto|microhttpd|gnutls)\.so'
qt='libQt6[A-Za-z]*\.so'
failed=0

# ldd's lines for a program; the script ends when ldd cannot read it.
loads() {
    ldd "$1" || { echo "ldd could not read $1" >&2; exit 1; }
}
window_libs=$(loads "$window")
cli_libs=$(loads "$cli")
sim_libs=$(loads "$sim")

# program, its ldd lines, pattern, what the pattern stands for
refuse() {
    found=$(printf '%s\n' "$2" | grep -E "$3" || true)
    if [ -n "$found" ]; then
        printf '%s loads %s:\n%s\n' "$1" "$4" "$found" >&2
        failed=1
    fi
}

need() {
    if ! printf '%s\n' "$2" | grep -Eq "$3"; then
        printf '%s does not load %s, which it needs: is the check still reading ldd right?\n' "$1" "$4" >&2
        failed=1
    fi
}

need "$window" "$window_libs" "$qt" "Qt"
need "$cli" "$cli_libs" 'libmosquitto\.so' "libmosquitto"
need "$sim" "$sim_libs" 'libc\.so' "the C library"
refuse "$window" "$window_libs" "$transports" "a library of serve's transports"
refuse "$cli" "$cli_libs" "$qt" "Qt"
refuse "$sim" "$sim_libs" "$qt|$transports" "Qt or a transport"
[ "$failed" -eq 0 ] && echo "the window loads no transport; merovin-cli and boardsim load no Qt"
exit "$failed"
