#!/usr/bin/env bash
# Sources the bash completion into this shell and completes command lines with the built command
# ($1) in its place: --only and --budget must offer the ids that `rules --json` lists, also after
# a comma, and the commands their own options.
set -euo pipefail
binary=$1
source "$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache

ids=$("$binary" rules --json | sed -n 's/^ *"id": *"\([^"]*\)".*/\1/p' | sort)
[ -n "$ids" ] || { echo "rules --json listed no ids"; exit 1; }
first=$(echo "$ids" | head -n 1)

complete_line() {
    COMP_WORDS=("$binary" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quillmere
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
    if [ "$2" != "$3" ]; then
        printf 'completing %s\nexpected:\n%s\ngot:\n%s\n' "$1" "$3" "$2"
        exit 1
    fi
}

expect "clean --only ''" "$(complete_line clean --only '')" "$ids"
expect "clean --only $first,''" "$(complete_line clean --only "$first,")" "$(echo "$ids" | sed "s/^/$first,/")"
expect "scan --budget ''" "$(complete_line scan --budget '')" "$(echo "$ids" | sed 's/$/=/')"
expect "scan --budget $first=''" "$(complete_line scan --budget "$first=")" ""
expect "''" "$(complete_line '')" "$(printf '%s\n' scan clean rules exclude history restore trend schedule --help --version | sort)"
expect "rules --" "$(complete_line rules --)" "$(printf '%s\n' --json --defaults --layout --help | sort)"
echo "bash completion: ${#ids} bytes of rule ids offered"
