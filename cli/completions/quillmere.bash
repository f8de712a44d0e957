# bash completion for quillmere. Rule ids come from the command itself (`quillmere rules --json`),
# so they are always those of the installed catalogue.

_quillmere_rule_ids() {
    "$1" rules --json 2>/dev/null | sed -n 's/^ *"id": *"\([^"]*\)".*/\1/p'
}

_quillmere() {
    local cur prev command=""
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            -*) ;;
            *) command=$word; break ;;
        esac
    done

    case $prev in
        --only)
            local done_part="" ids
            [[ $cur == *,* ]] && done_part=${cur%,*},
            ids=$(_quillmere_rule_ids "${COMP_WORDS[0]}")
            COMPREPLY=($(compgen -P "$done_part" -W "$ids" -- "${cur##*,}"))
            compopt -o nospace 2>/dev/null
            return ;;
        --budget)
            if [[ $cur != *=* ]]; then
                COMPREPLY=($(compgen -S = -W "$(_quillmere_rule_ids "${COMP_WORDS[0]}")" -- "$cur"))
                compopt -o nospace 2>/dev/null
            fi
            return ;;
        --layout) COMPREPLY=($(compgen -W "macos linux" -- "$cur")); return ;;
        --plan|--apply) COMPREPLY=($(compgen -f -- "$cur")); [[ -z $cur ]] && COMPREPLY+=(-); return ;;
        --exclude) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --scale|--if-free-below|--until-free|--if-full-within|--max-age|--since|--clean|--days|--at) return ;;
    esac

    local options
    case $command in
        "") options="scan clean rules exclude history restore trend schedule --help --version" ;;
        rules) options="--json --defaults --layout --help" ;;
        scan) options="--json --demo --scale --defaults --layout --plan --exclude --budget --help" ;;
        clean) options="--json --demo --scale --defaults --layout --dry-run --only --budget --if-free-below
                        --until-free --if-full-within --no-wait --yes --trash --apply --max-age --exclude --help" ;;
        exclude)
            case ${COMP_WORDS[2]:-} in
                add|remove) [[ $COMP_CWORD -gt 2 ]] && { COMPREPLY=($(compgen -d -- "$cur")); return; } ;;
            esac
            options="add remove list --json --help" ;;
        history) options="--json --since --help" ;;
        restore) options="--last --clean --dry-run --json --no-wait --help" ;;
        trend) options="--json --days --help" ;;
        schedule) options="install status remove --hourly --daily --weekly --at --dry-run --only --budget --trash
                           --exclude --if-free-below --until-free --if-full-within --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _quillmere quillmere
