#!/usr/bin/env bash
# Tries merovin-cli's bash completion line by line, as bash would call it.
#   completion.sh MEROVIN_CLI [COMPLETION_FILE]
# With COMPLETION_FILE that file is sourced (a build tree); without it the
# installed one is found through bash-completion's loader (the package check).
set -uo pipefail
program=$1
if (($# > 1)); then
    source "$2"
else
    source /usr/share/bash-completion/bash_completion
    _completion_loader merovin-cli
fi
registered=$(complete -p merovin-cli 2>/dev/null) || { echo "FAILED: no completion for merovin-cli"; exit 1; }
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")

# The sorted candidates for the command line LINE (cursor at its end).
candidates() {
    local line=$1
    read -ra COMP_WORDS <<<"$line"
    COMP_WORDS[0]=$program
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" merovin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

devices=$("$program" ports | awk '$1 ~ /^\// {print $1}' | sort | xargs)
failed=0
while IFS='|' read -r line expected; do
    got=$(candidates "$line")
    if [[ $got != "$expected" ]]; then
        echo "FAILED: \"$line\" gave \"$got\", expected \"$expected\""
        failed=1
    fi
done <<EOF_CASES
merovin-cli |lap mask mode out0 ports read reset scan serve set-clock start text watch
merovin-cli re|read reset
merovin-cli --|--address --com --help --json --port --retries --settings --version
merovin-cli set-clock --|--address --at --com --help --json --port --retries --settings --version
merovin-cli read |all clock inputs laps stopwatches temp
merovin-cli --com 2 --json read t|temp
merovin-cli --address |0 1 2 3 4 5 6 7
merovin-cli --com |1 2 3 4 5 6 7 8
merovin-cli --port |$devices
merovin-cli --port /dev/null read |all clock inputs laps stopwatches temp
merovin-cli mode |A B C D E F G H I J K L M N O
merovin-cli lap |0 1
merovin-cli lap 1 |0 1 2 3
merovin-cli lap 1 2 |
merovin-cli scan |
merovin-cli --retries |
merovin-cli serve --|--address --addresses --com --discovery-prefix --help --http --http-cert --http-key --http-tokens --json --log --mqtt --mqtt-ca --mqtt-password-file --mqtt-user --offline-after --port --queries --retries --settings --topic --version
merovin-cli --http |
merovin-cli --http 8080 --http-tokens /dev/nu|/dev/null
merovin-cli --http 8080 --http-tokens /t s|scan serve set-clock start
merovin-cli --mqtt mqtt://b --queries |all clock inputs laps stopwatches temp
merovin-cli --mqtt mqtt://b --addresses 0,3 s|scan serve set-clock start
merovin-cli watch temp |all clock inputs laps stopwatches temp
EOF_CASES
((failed == 0)) && echo "completion of merovin-cli: all cases passed"
exit $failed
