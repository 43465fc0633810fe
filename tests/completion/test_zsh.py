"""Completion in zsh, by compinit from the vendor-completions directory, in
an interactive shell on a pseudo-terminal pressing Tab."""

import os
import select
import subprocess
import time
import unittest

from completion_cases import Cases
from tovak_test import clean_env, open_raw_pty

# Tab runs completion as usual and also writes every match it offered to
# $TOVAK_TEST_OUT (compadd -O computes the matches for the word being
# completed without adding them; the real compadd then adds them).
ZSHRC = r'''
fpath=($TOVAK_TEST_PREFIX/share/zsh/vendor-completions $fpath)
autoload -Uz compinit && compinit -u -d $TOVAK_TEST_DUMP $TOVAK_TEST_CHECKED
compadd() {
  if (( ${@[(I)-[OAD]*]} )); then
    builtin compadd "$@"
    return
  fi
  local -a hits
  builtin compadd -O hits "$@"
  tovak_test_matches+=("${hits[@]}")
  builtin compadd "$@"
}
tovak-test-complete() {
  tovak_test_matches=()
  _main_complete
  print -rl -- "${(@u)tovak_test_matches}" >$TOVAK_TEST_OUT.part
  mv $TOVAK_TEST_OUT.part $TOVAK_TEST_OUT
}
zle -C tovak-test-complete complete-word tovak-test-complete
bindkey '^I' tovak-test-complete
'''


class ZshCompletionTest(Cases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.zdotdir = os.path.join(cls.root, "zdotdir")
        os.makedirs(cls.zdotdir)
        with open(os.path.join(cls.zdotdir, ".zshrc"), "w") as f:
            f.write(ZSHRC)
        # compinit scans every directory of $fpath, which takes a second or
        # more; done once here, each shell below reads its dump (-C).
        cls.dump = os.path.join(cls.root, "zcompdump")
        env = dict(clean_env(), ZDOTDIR=cls.zdotdir, TOVAK_TEST_PREFIX=cls.prefix,
                   TOVAK_TEST_DUMP=cls.dump, TOVAK_TEST_CHECKED="")
        subprocess.run(["zsh", "-d", "-f", "-c", "source $ZDOTDIR/.zshrc"], env=env, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def complete(self, line, env, cwd):
        out = os.path.join(self.root, "matches")
        if os.path.exists(out):
            os.unlink(out)
        env.update(ZDOTDIR=self.zdotdir, TOVAK_TEST_PREFIX=self.prefix, TOVAK_TEST_OUT=out,
                   TOVAK_TEST_DUMP=self.dump, TOVAK_TEST_CHECKED="-C", TERM="dumb")
        master, slave = open_raw_pty()
        # -d: no system-wide start-up files, only the .zshrc above.
        proc = subprocess.Popen(["zsh", "-d", "-i"], stdin=slave, stdout=slave, stderr=slave,
                                env=env, cwd=cwd, start_new_session=True)
        os.close(slave)
        try:
            os.write(master, line.encode() + b"\t")
            deadline = time.monotonic() + 30
            while not os.path.exists(out) and time.monotonic() < deadline:
                # Keep the terminal drained so that zsh never blocks on it.
                if select.select([master], [], [], 0.05)[0]:
                    os.read(master, 65536)
        finally:
            proc.kill()
            proc.wait()
            os.close(master)
        self.assertTrue(os.path.exists(out), f"zsh did not complete {line!r}")
        with open(out, encoding="utf-8") as f:
            return f.read().split("\n")


if __name__ == "__main__":
    unittest.main()
