# fish completion for quillmere. Rule ids come from the command itself (`quillmere rules --json`),
# so they are always those of the installed catalogue.

function __quillmere_rule_ids
    command quillmere rules --json 2>/dev/null | string replace -rf '^\s*"id":\s*"([^"]*)".*' '$1'
end

function __quillmere_only_values
    set -l token (commandline -ct)
    set -l done_part (string replace -r '[^,]*$' '' -- $token)
    for id in (__quillmere_rule_ids)
        echo $done_part$id
    end
end

set -l commands scan clean rules exclude history restore trend schedule
complete -c quillmere -f
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a scan -d 'Show what each rule would free'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a clean -d 'Remove the items of the enabled rules'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a rules -d 'List the rules'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a exclude -d 'Paths no clean touches'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a history -d 'The cleans recorded so far'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a restore -d 'Put back from the Trash'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a trend -d 'Growth and fill forecast'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -a schedule -d 'Clean on a schedule'
complete -c quillmere -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'

complete -c quillmere -n "__fish_seen_subcommand_from scan clean rules history trend exclude restore" -l json -d 'One JSON document'
complete -c quillmere -n "__fish_seen_subcommand_from scan clean rules" -l defaults -d 'Ignore the stored settings'
complete -c quillmere -n "__fish_seen_subcommand_from scan clean rules" -l layout -x -a 'macos linux'
complete -c quillmere -n "__fish_seen_subcommand_from scan clean" -l demo -d 'Work on a demo tree'
complete -c quillmere -n "__fish_seen_subcommand_from scan clean" -l scale -x
complete -c quillmere -n "__fish_seen_subcommand_from scan clean schedule" -l exclude -r -F -d 'Leave this path alone'
complete -c quillmere -n "__fish_seen_subcommand_from scan" -l plan -r -F -d 'Write a plan'
complete -c quillmere -n "__fish_seen_subcommand_from clean schedule" -l only -x -a '(__quillmere_only_values)' -d 'Only these rules'
complete -c quillmere -n "__fish_seen_subcommand_from scan clean schedule" -l budget -x -a '(__quillmere_rule_ids)=' -d 'Keep at most SIZE of a rule'
complete -c quillmere -n "__fish_seen_subcommand_from clean schedule restore" -l dry-run -d 'Remove nothing'
complete -c quillmere -n "__fish_seen_subcommand_from clean schedule" -l trash -d 'Move to the Trash'
complete -c quillmere -n "__fish_seen_subcommand_from clean schedule" -l if-free-below -x
complete -c quillmere -n "__fish_seen_subcommand_from clean schedule" -l until-free -x
complete -c quillmere -n "__fish_seen_subcommand_from clean schedule" -l if-full-within -x
complete -c quillmere -n "__fish_seen_subcommand_from clean" -s y -l yes -d 'Do not ask'
complete -c quillmere -n "__fish_seen_subcommand_from clean restore" -l no-wait -d 'Do not wait for another clean'
complete -c quillmere -n "__fish_seen_subcommand_from clean" -l apply -r -F -d 'Remove what a plan names'
complete -c quillmere -n "__fish_seen_subcommand_from clean" -l max-age -x
complete -c quillmere -n "__fish_seen_subcommand_from exclude" -a 'add remove list'
complete -c quillmere -n "__fish_seen_subcommand_from add remove" -F
complete -c quillmere -n "__fish_seen_subcommand_from history" -l since -x
complete -c quillmere -n "__fish_seen_subcommand_from restore" -l last -d 'The last clean'
complete -c quillmere -n "__fish_seen_subcommand_from restore" -l clean -x
complete -c quillmere -n "__fish_seen_subcommand_from trend" -l days -x
complete -c quillmere -n "__fish_seen_subcommand_from schedule" -a 'install status remove'
complete -c quillmere -n "__fish_seen_subcommand_from schedule" -l hourly
complete -c quillmere -n "__fish_seen_subcommand_from schedule" -l daily
complete -c quillmere -n "__fish_seen_subcommand_from schedule" -l weekly
complete -c quillmere -n "__fish_seen_subcommand_from schedule" -l at -x
