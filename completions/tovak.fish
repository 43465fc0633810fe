# fish completion for tovak
#
# Installed in fish's vendor_completions.d, which fish loads the first time
# tovak's arguments are completed. The type keys come from `tovak list` at
# completion time, so they always match the installed program.

# The words before the cursor, the command itself included.
function __tovak_words
    commandline -opc
end

# True while the subcommand is being typed.
function __tovak_needs_command
    test (count (__tovak_words)) -eq 1
end

# True when the subcommand is one of $argv and, with --first, the cursor is on
# its first value.
function __tovak_command_is
    set -l words (__tovak_words)
    if test "$argv[1]" = --first
        set -e argv[1]
        test (count $words) -eq 2; or return 1
    end
    test (count $words) -ge 2; and contains -- $words[2] $argv
end

# The type keys, from the tovak being completed.
function __tovak_types
    set -l tovak (__tovak_words)[1]
    $tovak list 2>/dev/null | string replace -r '^\d+: ' ''
end

complete -c tovak -f

complete -c tovak -n __tovak_needs_command -a add -d '添加相关 gitignore 条目'
complete -c tovak -n __tovak_needs_command -a local -d '手动添加本地文件或目录条目'
complete -c tovak -n __tovak_needs_command -a list -d '列出所有支持的类型'
complete -c tovak -n __tovak_needs_command -a show -d '查看类型默认忽略条目'
complete -c tovak -n __tovak_needs_command -a search -d '搜索项目类型'
complete -c tovak -n __tovak_needs_command -a version -d '查看版本号'
complete -c tovak -n __tovak_needs_command -a update -d '检查并更新到最新版本'
complete -c tovak -n __tovak_needs_command -a help -d 'Print this message or the help of the given subcommand(s)'
complete -c tovak -n __tovak_needs_command -s l -d '手动添加本地文件或目录条目'
complete -c tovak -n __tovak_needs_command -s v -d '查看版本号'
complete -c tovak -s h -l help -d 'Print help'

complete -c tovak -n '__tovak_command_is add' -a '(__tovak_types)' -d 项目类型
complete -c tovak -n '__tovak_command_is --first show search' -a '(__tovak_types)' -d 项目类型
complete -c tovak -n '__tovak_command_is local -l' -F
complete -c tovak -n '__tovak_command_is --first help' -a 'add local list show search version update help'
