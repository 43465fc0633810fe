"""What the build's embed tool refuses, run as the build runs it: a
collection with no template, names and texts that tovak could not show or
write, and inputs that are neither a regular file nor a directory or are too
large. Each refusal is exactly one line on standard error naming the
collection and, where one is at fault, the template (quoted and escaped),
status 1, and nothing written."""

import json
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

from tovak_test import BUILD_DIR, SANITIZED, SOURCE_DIR, clean_env

EMBED = os.path.join(BUILD_DIR, "tovak_embed")
RUST = "target\n"


def limit_memory():
    # A tool that read /dev/zero to its end would take the machine's memory.
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


class CollectionInput(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-collection-input-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.output = os.path.join(self.dir, "out", "templates.bin")
        os.mkdir(os.path.dirname(self.output))

    def embed(self, collection):
        proc = subprocess.run([EMBED, collection, self.output], env=clean_env(), capture_output=True,
                              timeout=60, preexec_fn=None if SANITIZED else limit_memory)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode("utf-8", "replace")

    def assert_refused(self, collection, why):
        self.assertEqual(self.embed(collection), (1, "", f"tovak_embed: {collection}: {why}\n"))
        self.assertEqual(os.listdir(os.path.dirname(self.output)), [])

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, relative, data):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def json(self, members, name="collection.json"):
        return self.write(name, json.dumps(members).encode())

    def test_a_collection_without_templates_is_refused(self):
        self.write("git-only/.git/HEAD", b"ref: refs/heads/main\n")
        self.write("git-only/.git/Stray.gitignore", b"x\n")
        self.write("readme-only/README.md", b"# Templates\n")
        self.write("licence-only/LICENSE", b"CC0\n")
        cases = [self.path("git-only"), self.path("readme-only"), self.path("licence-only"),
                 os.path.join(SOURCE_DIR, "src"), self.json({}), self.json({"LICENSE": "CC0\n"}, "l.json")]
        for collection in cases:
            with self.subTest(collection=collection):
                self.assert_refused(collection, "holds no template")

    def test_names_and_texts_tovak_cannot_show_are_refused_naming_the_template(self):
        cases = [
            ({"": "x\n"}, 'the template name "" is empty'),
            ({".hidden": "x\n"}, 'the template name ".hidden" starts with "."'),
            ({"-rf": "x\n"}, 'the template name "-rf" starts with "-"'),
            ({"--help": "x\n"}, 'the template name "--help" starts with "-"'),
            ({"\x1b]0;T\x07\x1b[2J": "x\n"},
             'the template name "\\u{1b}]0;T\\u{7}\\u{1b}[2J" holds a control character'),
            ({"a\nb": "x\n"}, 'the template name "a\\nb" holds a control character'),
            ({"C\u0085": "x\n"}, 'the template name "C\\u{85}" holds a control character'),
            ({" Go": "x\n"}, 'the template name " Go" begins or ends with white space'),
            ({"Go\u00a0": "x\n"}, 'the template name "Go\\u{a0}" begins or ends with white space'),
            ({"Go\u202etxt": "x\n"}, 'the template name "Go\\u{202e}txt" holds a bidirectional control'),
            ({"Global/Go": "x\n"}, 'the template name "Global/Go" holds "/"'),
            ({"Text": "x\x00y\n"}, 'the text of "Text" holds a NUL byte'),
            ({"Rust": "target\n", "rust": "debug\n"},
             'the templates "Rust" and "rust" differ only in case and have different texts'),
        ]
        for members, why in cases:
            with self.subTest(members=members):
                self.assert_refused(self.json({"Rust": RUST, **members}), why)

        # The directory form: the same rules, for names from file names.
        self.write("dir/a\nb.gitignore", b"x\n")
        self.write("dir/Rust.gitignore", RUST.encode())
        self.assert_refused(self.path("dir"), 'the template name "a\\nb" holds a control character')
        os.remove(self.path("dir/a\nb.gitignore"))
        self.write("dir/community/rust.gitignore", b"debug\n")
        self.assert_refused(self.path("dir"),
                            'the templates "Rust" and "rust" differ only in case and have different texts')

    def test_names_that_share_a_key_or_differ_in_case_with_one_text_build(self):
        cases = [
            {"Go": "*.exe\n", "Go.AllowList": "*\n!*.go\n"},
            {"Rust": RUST, "rust": RUST},
        ]
        for members in cases:
            with self.subTest(members=members):
                self.assertEqual(self.embed(self.json(members))[:3], (0, "", ""))

    def test_only_a_regular_file_or_a_directory_of_bounded_size_is_read(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        huge = self.path("huge.json")
        with open(huge, "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)
        big = self.write("big/Big.gitignore", b"x\n" * (512 * 1024) + b"y")
        self.write("big/Rust.gitignore", RUST.encode())
        cases = [
            (fifo, "is neither a regular file nor a directory"),
            ("/dev/zero", "is neither a regular file nor a directory"),
            (huge, "larger than 16 MB, too large for a template collection"),
        ]
        for collection, why in cases:
            with self.subTest(collection=collection):
                self.assert_refused(collection, why)
        self.assertEqual(self.embed(self.path("big")),
                         (1, "", f"tovak_embed: {big}: larger than 1 MB, too large for a template\n"))
        self.assertEqual(self.embed(self.json({"Rust": RUST, "Big": "x" * (1024 * 1024 + 1)})),
                         (1, "", f"tovak_embed: {self.path('collection.json')}: the text of \"Big\" is "
                          "larger than 1 MB, too large for a template\n"))


if __name__ == "__main__":
    unittest.main()
