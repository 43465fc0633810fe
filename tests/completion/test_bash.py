"""Completion in bash, through bash-completion's on-demand loader."""

import subprocess
import unittest

from completion_cases import Cases

# Loads tovak's completion the way bash-completion does on the first Tab
# (from $XDG_DATA_DIRS/bash-completion/completions), fills in the variables
# bash sets for a completion function, calls it and prints COMPREPLY.
DRIVER = r'''
source /usr/share/bash-completion/bash_completion
__load_completion tovak || exit 3
compspec=$(complete -p tovak) && [[ $compspec =~ -F\ ([^ ]+) ]] || exit 4
read -ra COMP_WORDS <<<"$TOVAK_LINE"
[[ $TOVAK_LINE == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$TOVAK_LINE COMP_POINT=${#TOVAK_LINE} COMP_TYPE=9 COMP_KEY=9
"${BASH_REMATCH[1]}" tovak "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


class BashCompletionTest(Cases, unittest.TestCase):
    def complete(self, line, env, cwd):
        env["TOVAK_LINE"] = line
        proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER], env=env, cwd=cwd,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        return proc.stdout.split("\n")


if __name__ == "__main__":
    unittest.main()
