#!/usr/bin/env bash
# The fish completion, loaded into a real fish with the built command ($1) on the path, offers the
# command's own rule ids for --only (also after a comma) and --budget; the zsh completion ($3) is
# one zsh reads without an error. Exits 77 (skipped) when neither shell is installed.
set -euo pipefail
binary=$(realpath "$1") fish_script=$2 zsh_script=$3
command -v fish >/dev/null || command -v zsh >/dev/null || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$binary" "$work/bin/quillmere"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export PATH=$work/bin:$PATH

ids=$("$binary" rules --json | sed -n 's/^ *"id": *"\([^"]*\)".*/\1/p' | sort)
[ -n "$ids" ] || { echo "rules --json listed no ids"; exit 1; }
first=$(echo "$ids" | head -n 1)
expect() {
    if [ "$2" != "$3" ]; then
        printf 'completing %s\nexpected:\n%s\ngot:\n%s\n' "$1" "$3" "$2"
        exit 1
    fi
}

if command -v fish >/dev/null; then
    fish_complete() { fish -N -c "source '$fish_script'; complete -C'$1'" | cut -f1 | sort; }
    expect "clean --only" "$(fish_complete 'quillmere clean --only ')" "$ids"
    expect "clean --only $first," "$(fish_complete "quillmere clean --only $first,")" "$(echo "$ids" | sed "s/^/$first,/")"
    expect "scan --budget" "$(fish_complete 'quillmere scan --budget ')" "$(echo "$ids" | sed 's/$/=/')"
    echo "fish completion: the rule ids offered"
fi
if command -v zsh >/dev/null; then
    zsh -n "$zsh_script"
    echo "zsh completion: read without an error"
fi
