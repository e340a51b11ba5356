# Bash completion of brvflashmate-cli: its commands, each command's options and the file
# arguments. Installed as share/bash-completion/completions/brvflashmate-cli.

_brvflashmate_cli()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=
    ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
    local commands='info check update restore login logout history config support help'
    COMPREPLY=()

    # Values of options: FILE is a path, DIR a folder, N and NAME are anything.
    case $previous in
    --csv | --output)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return
        ;;
    --from)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$current")
        return
        ;;
    --article | --serial | --user | --since)
        return
        ;;
    esac

    # The command is the first word that is neither an option nor an option's value.
    local command= index
    for ((index = 1; index < COMP_CWORD; index++)); do
        case ${COMP_WORDS[index]} in
        --article | --serial | --user | --since | --csv | --from | --output) ((index++)) ;;
        -*) ;;
        *)
            command=${COMP_WORDS[index]}
            break
            ;;
        esac
    done

    local options
    case $command in
    '') options='--help --version' ;;
    info) options='--json' ;;
    check) options='--json --article --from' ;;
    update) options='--json --yes --reinstall --each --from' ;;
    restore) options='--json --yes --serial' ;;
    login) options='--user --store-in-file --history' ;;
    logout) options= ;;
    history) options='--json --serial --csv --workshop --since --forward --server-setup --user' ;;
    config) options='--json --test' ;;
    support) options='--output' ;;
    help)
        ((index + 1 == COMP_CWORD)) &&
            mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$current")
        return
        ;;
    *) return ;;
    esac
    [ -n "$command" ] && options+=' --help'

    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    elif [ -z "$command" ]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$current")
    elif [ "$command" = info ] || [ "$command" = restore ]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}
complete -F _brvflashmate_cli brvflashmate-cli
