"""scripts/release up to its first use of minisign, without building: paths
given relative to the caller's directory, and a key without a password.

The script runs from a small repository that holds only itself, with a
`minisign` on PATH that refuses to sign, so that every run stops at the
check of the key, before the build: what it says there shows which files it
read, and that it said nothing else on the way."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tovak_test import SOURCE_DIR, clean_env


class ReleaseArguments(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-release-arguments-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        identity = {"GIT_AUTHOR_NAME": "tovak tests", "GIT_AUTHOR_EMAIL": "tests@tovak.invalid",
                    "GIT_COMMITTER_NAME": "tovak tests", "GIT_COMMITTER_EMAIL": "tests@tovak.invalid"}
        self.repo = os.path.join(self.dir, "repo")
        os.makedirs(os.path.join(self.repo, "scripts"))
        shutil.copy2(os.path.join(SOURCE_DIR, "scripts", "release"), os.path.join(self.repo, "scripts"))
        shutil.copytree(os.path.join(SOURCE_DIR, "scripts", "lib"), os.path.join(self.repo, "scripts", "lib"))
        for args in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "Release script"]):
            subprocess.run(["git", *args], cwd=self.repo, check=True, capture_output=True,
                           env=clean_env(GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull, **identity))

        # A key pair without a password, made by the real minisign.
        self.keys = os.path.join(self.dir, "keys")
        os.mkdir(self.keys)
        subprocess.run(["minisign", "-G", "-W", "-p", "k.pub", "-s", "k.key"], cwd=self.keys, check=True,
                       capture_output=True)
        with open(os.path.join(self.dir, "templates.json"), "w") as f:
            f.write('{"Rust": "target/\\n"}')

        fake = os.path.join(self.dir, "fake-bin")
        os.mkdir(fake)
        with open(os.path.join(fake, "minisign"), "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(fake, "minisign"), 0o755)
        self.path = fake + os.pathsep + os.environ.get("PATH", "")

    def release(self, *args, cwd, templates):
        return subprocess.run([os.path.join(self.repo, "scripts", "release"), *args], cwd=cwd,
                              env=clean_env(PATH=self.path, TOVAK_TEMPLATES=templates),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)

    def test_paths_are_the_callers_and_a_key_without_password_reads_quietly(self):
        key = os.path.join(self.keys, "k.key")
        cases = [
            # (where the call is made, --sign, TOVAK_TEMPLATES)
            (self.dir, key, os.path.join(self.dir, "templates.json")),
            (self.keys, "k.key", os.path.join(self.dir, "templates.json")),
            (self.dir, key, "templates.json"),
            (self.dir, "keys/../keys/k.key", "./templates.json"),
        ]
        for cwd, keyfile, templates in cases:
            with self.subTest(keyfile=keyfile, templates=templates):
                proc = self.release("--sign", keyfile, "v0.0.9", cwd=cwd, templates=templates)
                self.assertEqual(proc.stderr, "release: minisign cannot sign with "
                                 f"{os.path.join(cwd, keyfile) if not keyfile.startswith('/') else key} "
                                 "(wrong password?)\n")
                self.assertEqual((proc.returncode, proc.stdout), (1, ""))
                self.assertFalse(os.path.exists(os.path.join(self.repo, "build-release")))


if __name__ == "__main__":
    unittest.main()
