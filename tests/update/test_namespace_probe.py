"""The update tests need private mount and network namespaces. Where the
machine cannot give them they skip, naming the step that failed; with CI=true
the same reason fails them instead. Checked here on machines that refuse at
different steps: a process without CAP_SYS_ADMIN (unshare refused) and a
plain chroot (unshare allowed, but no /proc and a / that is no mount point).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import release_service as rs
from tovak_test import clean_env

LIB = os.path.dirname(os.path.abspath(rs.__file__))

# Enters the namespaces in a process of its own (it cannot leave them again)
# and prints the skip reason; a NamespacesRequired ends it with status 1.
PROBE = "import sys, release_service as rs; print(rs.enter_private_network(sys.argv[1]))"

# A plain chroot in a throw-away mount namespace: the host's /usr, /etc and
# /dev bound into an empty directory on a tmpfs, the directory not a mount
# point, and no /proc.
CHROOT = r"""
set -e
mount -t tmpfs tovak-chroot "$1"
r=$1/root
mkdir -p "$r/usr" "$r/etc" "$r/dev" "$r/tmp" "$r/lib-tests"
chmod 1777 "$r/tmp"
for d in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$d" ]; then ln -s "$(readlink "/$d")" "$r/$d"
  elif [ -d "/$d" ]; then mkdir "$r/$d"; mount --rbind "/$d" "$r/$d"; fi
done
mount --rbind /usr "$r/usr"
mount --rbind /etc "$r/etc"
mount --rbind /dev "$r/dev"
mount --bind "$2" "$r/lib-tests"
shift 2
exec chroot "$r" /usr/bin/env PYTHONPATH=/lib-tests "$@"
"""


class NamespaceProbe(unittest.TestCase):

    def setUp(self):
        reason = None
        if os.geteuid() != 0:
            reason = "needs root to drop capabilities and to make a chroot"
        elif shutil.which("setpriv") is None or shutil.which("unshare") is None:
            reason = "needs setpriv and unshare (util-linux)"
        if rs.skip_reason(reason):
            self.skipTest(reason)
        self.dir = tempfile.mkdtemp(prefix="tovak-probe-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def probe(self, how, ci):
        env = clean_env()
        env["PYTHONPATH"] = LIB
        if ci:
            env["CI"] = "true"
        if how == "no CAP_SYS_ADMIN":
            command = ["setpriv", "--bounding-set=-sys_admin", "--inh-caps=-all",
                       sys.executable, "-c", PROBE, self.dir]
        else:
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c", CHROOT,
                       "sh", self.dir, LIB, "python3", "-c", PROBE, "/tmp"]
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, check=False)

    def test_a_refusing_machine_gives_a_reason_or_fails_under_ci(self):
        cases = [
            ("no CAP_SYS_ADMIN",
             r"unshare\(CLONE_NEWNS \| CLONE_NEWNET\) is not allowed here: Operation not permitted"),
            ("plain chroot", r"mount --make-rprivate / failed: \S.*"),
        ]
        for how, reason in cases:
            with self.subTest(how):
                skipped = self.probe(how, ci=False)
                self.assertEqual((skipped.returncode, skipped.stderr), (0, ""))
                self.assertRegex(skipped.stdout, f"^{reason}\n$")

                failed = self.probe(how, ci=True)
                self.assertEqual(failed.returncode, 1, failed.stderr)
                self.assertEqual(failed.stdout, "")
                last = failed.stderr.splitlines()[-1]
                self.assertEqual(
                    last, "release_service.NamespacesRequired: CI=true, but this machine has no "
                    f"private namespaces for the tests: {skipped.stdout.strip()}")


if __name__ == "__main__":
    unittest.main()
