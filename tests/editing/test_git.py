"""What tovak writes, read by the real client: git decides what is ignored."""

import os
import subprocess
import unittest

from editing_support import appended, lines_of, merged, ordered
from tovak_test import BIN, TempDirTest, clean_env, command


class GitTest(TempDirTest):

    def setUp(self):
        super().setUp()
        self.env = clean_env(HOME=self.dir, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull,
                             XDG_CONFIG_HOME=self.dir)
        self.git("init", "-q")

    def git(self, *args, check=True):
        return subprocess.run(["git", *args], cwd=self.dir, env=self.env, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def touch(self, *paths):
        for path in paths:
            os.makedirs(os.path.dirname(self.path(path)) or self.dir, exist_ok=True)
            self.write(path, "x")

    def ignored(self, path):
        return self.git("check-ignore", "-q", path, check=False).returncode == 0

    def test_added_and_local_entries_are_ignored(self):
        # The old last line has no line break: the separator keeps it whole.
        self.write(".gitignore", "node_modules")
        self.assertEqual(self.tovak("add", "rust").status, 0)
        self.assertEqual(self.tovak("local", ".DS_Store").status, 0)
        self.touch("target/release/app", ".DS_Store", "node_modules/x.js", "lib.pdb",
                   "src/main.rs", "Cargo.toml", "docs/.DS_Store")
        for path in ("target", "target/release/app", ".DS_Store", "docs/.DS_Store",
                     "node_modules", "lib.pdb"):
            self.assertTrue(self.ignored(path), path)
        for path in ("src/main.rs", "Cargo.toml", ".ds_store"):
            self.assertFalse(self.ignored(path), path)
        status = self.git("status", "--porcelain", "--untracked-files=all").stdout.splitlines()
        self.assertEqual(sorted(status), ["?? .gitignore", "?? Cargo.toml", "?? src/main.rs"])

    def test_a_crlf_file_keeps_its_meaning_beside_the_added_lines(self):
        # A file written on Windows ends its lines with "\r\n"; what tovak
        # adds ends them with "\n". Each line of the mixed file means what
        # it meant: git reads a "\r" before "\n" as part of the break.
        original = b"node_modules\r\n*.log\r\n!keep.log\r\n"
        self.write(".gitignore", original)
        self.assertEqual(self.tovak("add", "rust").status, 0)
        self.assertEqual(self.tovak("local", ".env").status, 0)
        self.assertEqual(self.read(".gitignore"),
                         appended(appended(original, merged("rust"), True), [".env"], True))
        self.touch("node_modules/x.js", "debug.log", "keep.log", "target/app", "lib.pdb", ".env",
                   "src/main.rs")
        for path in ("node_modules/x.js", "debug.log", "target/app", "lib.pdb", ".env"):
            self.assertTrue(self.ignored(path), path)
        for path in ("keep.log", "src/main.rs"):
            self.assertFalse(self.ignored(path), path)

    def test_exceptions_re_include_what_the_template_excludes(self):
        self.assertEqual(self.tovak("add", "visualstudiocode").status, 0)
        self.touch(".vscode/settings.json", ".vscode/foo.txt", ".vscode/extensions.json")
        self.assertTrue(self.ignored(".vscode/foo.txt"))
        self.assertFalse(self.ignored(".vscode/settings.json"))
        self.assertFalse(self.ignored(".vscode/extensions.json"))

    def test_a_value_with_a_line_break_becomes_two_patterns(self):
        self.assertEqual(self.tovak("local", "one.log\ntwo.log").status, 0)
        self.touch("one.log", "two.log", "three.log")
        self.assertTrue(self.ignored("one.log"))
        self.assertTrue(self.ignored("two.log"))
        self.assertFalse(self.ignored("three.log"))

    def test_two_appends_at_once_keep_their_lines_apart(self):
        # Each run decides on the separator under its lock, so whichever
        # comes second starts with "\n" and no entry runs into another.
        nanoc = "\n".join(ordered(lines_of("nanoc")))
        ninja = "\n".join(ordered(lines_of("ninja")))
        whole = {f"{nanoc}\n{ninja}".encode(), f"{ninja}\n{nanoc}".encode()}
        seen = set()
        for _ in range(200):
            if os.path.lexists(self.path(".gitignore")):
                os.unlink(self.path(".gitignore"))
            procs = [subprocess.Popen(command(BIN, "add", t), cwd=self.dir, env=clean_env(),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                     for t in ("nanoc", "ninja")]
            for proc in procs:
                _, err = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, err), (0, b""))
            content = self.read(".gitignore")
            self.assertIn(content, whole)
            seen.add(content)
        self.touch("crash.log", "output/x", "tmp/nanoc/x", ".ninja_deps", ".ninja_log", "tmp/x")
        for content in seen:
            self.write(".gitignore", content)
            for path in ("crash.log", "output/x", "tmp/nanoc/x", ".ninja_deps", ".ninja_log"):
                self.assertTrue(self.ignored(path), path)
            self.assertFalse(self.ignored("tmp/x"))


if __name__ == "__main__":
    unittest.main()
