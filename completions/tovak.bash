# bash completion for tovak                                 -*- shell-script -*-
#
# Installed as bash-completion's completions/tovak, which loads it the first
# time tovak's arguments are completed. The type keys come from `tovak list`
# at completion time, so they always match the installed program.

# The type keys, one per line, from the tovak being completed ($1).
_tovak_types()
{
    local line
    "$1" list 2>/dev/null | while IFS= read -r line; do
        printf '%s\n' "${line#*: }"
    done
}

_tovak()
{
    local cur prev words cword
    _init_completion || return

    local commands="add local list show search version update help"
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '-l -v -h --help' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help' -- "$cur"))
        return
    fi

    local IFS=$'\n'
    case ${words[1]} in
        add)
            COMPREPLY=($(compgen -W "$(_tovak_types "$1")" -- "$cur"))
            ;;
        show | search)
            ((cword == 2)) &&
                COMPREPLY=($(compgen -W "$(_tovak_types "$1")" -- "$cur"))
            ;;
        local | -l)
            _filedir
            ;;
        help)
            ((cword == 2)) &&
                COMPREPLY=($(compgen -W "${commands// /$'\n'}" -- "$cur"))
            ;;
    esac
} &&
    complete -F _tovak tovak

# ex: filetype=sh
