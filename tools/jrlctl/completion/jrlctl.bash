# bash completion for jrlctl                                          -*- shell-script -*-

_jrlctl()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="submit comment list pages show range config-results job job-log export
        size clear sel test-event validate demo import forward serve spool version"
    local global="--store --wait -o --output --utc --color --no-pager --output-fields --version --help"
    local filters="--category -p --priority --severity --prefix --agent --since --until -g --grep"

    case $prev in
        -o | --output)
            COMPREPLY=($(compgen -W "table short-iso cat json json-pretty json-seq redfish raw" -- "$cur"))
            return ;;
        --color)
            COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return ;;
        -p | --priority | --severity)
            COMPREPLY=($(compgen -W "critical warning info unspecified warning..critical info..critical" -- "$cur"))
            return ;;
        --category)
            COMPREPLY=($(compgen -W "unspecified health storage configuration audit updates" -- "$cur"))
            return ;;
        --since | --until)
            COMPREPLY=($(compgen -W "now today yesterday -1h -2h -1d" -- "$cur"))
            return ;;
        --store | --state | --ca | --cert | --key | --accounts | --port-file | --password-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W "journal" -- "$cur"))
            return ;;
        --role)
            COMPREPLY=($(compgen -W "ReadOnly Administrator" -- "$cur"))
            return ;;
        --output-fields)
            COMPREPLY=($(compgen -W "time seq agent category severity msgid fqdd user address job message" -- "$cur"))
            return ;;
    esac

    # The subcommand (and the SEL's own) is the first word that is no option or option value.
    local i cmd="" sub=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --store | --wait | -o | --output | --color | --output-fields) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $cmd ]]; then
                    cmd=${words[i]}
                elif [[ ($cmd == sel || $cmd == spool) && -z $sub ]]; then
                    sub=${words[i]}
                fi ;;
        esac
    done

    local opts
    case $cmd in
        "") opts="$commands $global" ;;
        list) opts="--start -n --count --skip -f --follow -r --reverse -x --explain --user --address $filters" ;;
        pages) opts="--per-page --start $filters" ;;
        submit) opts="--agent --category --severity --fqdd --arg --user --ip --job --component --config-results --repeat -q --quiet" ;;
        comment) opts="--user --replace" ;;
        show) opts="--hex" ;;
        export) opts="--option --legacy-xml --format --identifier" ;;
        import) opts="" ;;
        forward) opts="--to --once --follow --state --batch --facility --hostname --app-name --enterprise --ca --server-name --interval --max-backoff --retries --max-rate" ;;
        serve) opts="--listen --port --cert --key --insecure --accounts --port-file --add-user --role --password-file" ;;
        spool)
            case $sub in
                "") opts="list replay" ;;
                replay) opts="--dry-run" ;;
            esac ;;
        test-event) opts="--enhanced" ;;
        validate) opts="--value" ;;
        demo) opts="--events --seed --force" ;;
        sel)
            case $sub in
                "") opts="count info list elist show get clear time" ;;
                list | elist) opts="--last --raw" ;;
                show | get) opts="--id --index" ;;
                time) opts="get set" ;;
                clear) opts="--user --ip --agent" ;;
            esac ;;
    esac
    COMPREPLY=($(compgen -W "$opts --help" -- "$cur"))
} &&
    complete -F _jrlctl jrlctl

# ex: filetype=sh
