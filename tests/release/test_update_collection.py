"""scripts/update-collection on a small made-up collection repository: what
it reports when the collection moves (a template renamed, one removed, one
changed, one changed only in comments, one moved to another folder, two
with one text under one key), and that a commit the build refuses, one
with no template, a tree or a blob, local changes in the submodule, or an
argument that is no commit id or ref name change nothing and print one line.

Each test has a project of its own: a git repository holding the script and
the collection as its submodule data/templates, cloned shallowly as the
setup script fetches it. The tools come from the build under test."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tovak_test import BUILD_DIR, SOURCE_DIR, clean_env

# The collection's states: path to bytes (None removes the file).
FIRST = {
    "LICENSE": b"No rights reserved.\n",
    "Rust.gitignore": b"# Rust\ntarget/\n**/*.rs.bk\nCargo.lock\n",
    "Go.gitignore": b"*.exe\n*.test\n",
    "Go.AllowList.gitignore": b"*\n!*.go\n",
    "Old.gitignore": b"old/\n\n  # indented comment\nold.log\n",
    "Same.gitignore": b"# first words\nsame/\n",
    "Moved.gitignore": b"moved/\n",
    "community/Extra.gitignore": b"extra/\n*.extra\n  \n",
}
# Old renamed to New (and one line more), Extra removed, Rust changed (two
# lines in, one out, a line repeated), Same changed in a comment only, Moved
# moved into a folder.
SECOND = {
    "Old.gitignore": None,
    "New.gitignore": b"old/\n\n  # indented comment\nold.log\nnew.log\n",
    "community/Extra.gitignore": None,
    "Rust.gitignore": b"# Rust\r\ntarget/\r\ndebug/\r\n*.pdb\r\ntarget/\r\n",
    "Same.gitignore": b"# other words\nsame/\n",
    "Moved.gitignore": None,
    "Global/Moved.gitignore": b"moved/\n",
    # One key, one text: the table keeps the first name in order.
    "Ecu.a.gitignore": b"*.trf\n",
    "ecu.b.gitignore": b"*.trf\n",
}
REFUSED = {"Bad.gitignore": b"caf\xe9\n"}
# Names a terminal would act on.
HOSTILE = {"\x1b]0;T\x07.gitignore": b"x\n"}
EMPTY = {**{path: None for path in FIRST}, "README.md": b"Nothing here.\n"}


class UpdateCollection(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-update-collection-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = clean_env(HOME=self.dir, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull,
                             GIT_AUTHOR_NAME="tovak tests", GIT_AUTHOR_EMAIL="tests@tovak.invalid",
                             GIT_COMMITTER_NAME="tovak tests", GIT_COMMITTER_EMAIL="tests@tovak.invalid",
                             TOVAK_BUILD_DIR=BUILD_DIR, TOVAK_TEMPLATES="/nowhere")
        self.upstream = os.path.join(self.dir, "upstream")
        self.git("init", "-q", "-b", "main", self.upstream, cwd=self.dir)
        self.first = self.commit(FIRST)

        # The project, with the collection at its first commit, fetched
        # shallowly; then upstream moves on.
        self.project = os.path.join(self.dir, "project")
        os.makedirs(os.path.join(self.project, "scripts"))
        shutil.copy2(os.path.join(SOURCE_DIR, "scripts", "update-collection"),
                     os.path.join(self.project, "scripts"))
        shutil.copytree(os.path.join(SOURCE_DIR, "scripts", "lib"), os.path.join(self.project, "scripts", "lib"))
        self.git("init", "-q", cwd=self.project)
        self.git("-c", "protocol.file.allow=always", "submodule", "add", "-q", "--depth", "1",
                 f"file://{self.upstream}", "data/templates", cwd=self.project)
        self.git("add", "-A", cwd=self.project)
        self.git("commit", "-q", "-m", "Project", cwd=self.project)

        self.second = self.commit(SECOND)
        self.git("checkout", "-q", "-b", "refused", cwd=self.upstream)
        self.refused = self.commit(REFUSED)
        self.git("checkout", "-q", "-b", "empty", self.first, cwd=self.upstream)
        self.empty = self.commit(EMPTY)
        self.git("checkout", "-q", "-b", "hostile", self.first, cwd=self.upstream)
        self.hostile = self.commit(HOSTILE)
        self.git("checkout", "-q", "main", cwd=self.upstream)

    def git(self, *args, cwd):
        return subprocess.run(["git", *args], cwd=cwd, env=self.env, check=True, capture_output=True,
                              text=True).stdout.strip()

    def commit(self, files):
        for path, data in files.items():
            full = os.path.join(self.upstream, path)
            if data is None:
                os.remove(full)
                continue
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        self.git("add", "-A", cwd=self.upstream)
        self.git("commit", "-q", "--allow-empty", "-m", "Templates", cwd=self.upstream)
        return self.git("rev-parse", "HEAD", cwd=self.upstream)

    def update(self, *args, env=None):
        return subprocess.run([os.path.join(self.project, "scripts", "update-collection"), *args],
                              cwd=self.dir, env=env or self.env, capture_output=True, text=True,
                              timeout=300)

    def assert_unchanged(self, proc, status, message):
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (status, "", message))
        self.assertEqual(self.pinned(), (self.first, self.first))
        self.assertEqual(self.git("status", "--porcelain", cwd=self.project), "")

    def pinned(self):
        """The commit the submodule is at, and the one the project stages."""
        staged = self.git("ls-files", "-s", "data/templates", cwd=self.project).split()[1]
        return self.git("rev-parse", "HEAD", cwd=os.path.join(self.project, "data/templates")), staged

    def test_moving_to_the_newest_commit_reports_what_tovak_sees_change(self):
        proc = self.update()
        self.assertEqual(proc.stderr, "")
        self.assertEqual(proc.stdout,
                         f"data/templates: {self.first[:12]} -> {self.second[:12]}\n"
                         "added    ecu (Ecu.a): +1 -0\n"
                         "added    new (New): +3 -0\n"
                         "removed  extra (Extra): +0 -2\n"
                         "removed  old (Old): +0 -2\n"
                         "changed  rust (Rust): +2 -2\n"
                         "9 templates, 7 type keys (was 8 templates, 7 type keys)\n")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(self.pinned(), (self.second, self.second))

        # Once there, the same commit again, by an abbreviated name: nothing.
        proc = self.update(self.second[:10])
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        self.assertEqual(proc.stdout,
                         f"data/templates: {self.second[:12]} -> {self.second[:12]}\n"
                         "no type key added, removed or changed\n"
                         "9 templates, 7 type keys (was 9 templates, 7 type keys)\n")

    def test_a_commit_the_build_refuses_or_without_templates_changes_nothing(self):
        cases = [
            (self.refused, f"update-collection: {self.refused[:12]} gives a collection the build refuses "
                           "(data/templates: the text of \"Bad\" is not valid UTF-8); "
                           f"data/templates stays at {self.first[:12]}\n"),
            (self.hostile, f"update-collection: {self.hostile[:12]} gives a collection the build refuses "
                           "(data/templates: the template name \"\\u{1b}]0;T\\u{7}\" holds a control "
                           f"character); data/templates stays at {self.first[:12]}\n"),
            # An abbreviated name that the shallow submodule does not have.
            (self.empty[:9], f"update-collection: {self.empty[:12]} gives a collection the build refuses "
                             f"(data/templates: holds no template); data/templates stays at {self.first[:12]}\n"),
            ("f" * 40, "update-collection: the collection's repository has no commit " + "f" * 40 + "\n"),
        ]
        # Where the scratch trees go has no say in the messages.
        scratch = os.path.join(self.dir, "tmp #1;[x]")
        os.mkdir(scratch)
        for commit, message in cases:
            with self.subTest(commit=commit):
                self.assert_unchanged(self.update(commit, env={**self.env, "TMPDIR": scratch}), 1, message)
        self.assertEqual(os.listdir(scratch), [])

    def test_a_tree_a_blob_or_local_changes_are_one_line_of_its_own(self):
        submodule = os.path.join(self.project, "data/templates")
        for what in ("tree", "blob"):
            object_id = self.git("rev-parse", f"{self.first}:" if what == "tree" else f"{self.first}:Go.gitignore",
                                 cwd=submodule)
            with self.subTest(what=what):
                self.assert_unchanged(self.update(object_id), 1,
                                      f"update-collection: {object_id} is a {what}, not a commit\n")

        with open(os.path.join(submodule, "Rust.gitignore"), "ab") as f:
            f.write(b"local/\n")
        proc = self.update(self.second)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (1, "", "update-collection: data/templates has local changes (git -C data/templates "
                          f"status); data/templates stays at {self.first[:12]}\n"))
        self.assertEqual(self.pinned(), (self.first, self.first))

    def test_only_a_commit_id_or_a_ref_name_reaches_git(self):
        witness = os.path.join(self.dir, "PWNED")
        cases = [
            (f"--upload-pack=touch {witness};git-upload-pack",
             f"--upload-pack=touch\\ {witness}\\;git-upload-pack"),
            ("-h", "-h"),
            ("main~1", "main~1"),
            ("a..b", "a..b"),
            ("a\x1b[2Jb", "$'a\\E[2Jb'"),
        ]
        for argument, shown in cases:
            with self.subTest(argument=argument):
                self.assert_unchanged(self.update(argument), 2,
                                      f"update-collection: {shown} is neither a commit id (7 to 40 "
                                      "hexadecimal digits) nor a ref name\n")
        self.assertFalse(os.path.exists(witness))

        # A ref name is fetched anew, though the submodule has one of that name.
        proc = self.update("main")
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        self.assertEqual(self.pinned(), (self.second, self.second))

if __name__ == "__main__":
    unittest.main()
