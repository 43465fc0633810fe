"""`tovak add TYPE...`: appends the missing entry lines of the named types."""

import os
import unittest

from editing_support import appended, lines_of, merged, ordered, printed, summary
from tovak_test import TempDirTest, catalogue

RUST = lines_of("rust")


def shared_pair():
    """Two types whose templates share at least one entry line."""
    cat = sorted(catalogue())
    for i, a in enumerate(cat):
        for b in cat[i + 1:]:
            if lines_of(a) & lines_of(b):
                return a, b
    raise AssertionError("no two templates share a line")


class AddTest(TempDirTest):

    def assert_add(self, initial, args, entries, separator, stderr=""):
        if initial is not None:
            self.write(".gitignore", initial)
        result = self.tovak("add", *args)
        self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.stdout, printed(entries))
        self.assertEqual(result.status, 0)
        expected = appended(initial, entries, separator)
        if expected is None:
            self.assertFalse(os.path.lexists(self.path(".gitignore")), "the file was created")
        else:
            self.assertEqual(self.read(".gitignore"), expected)

    def test_appends_what_the_file_lacks(self):
        self.assertIn("target", RUST)
        self.assertIn("debug", RUST)
        two = sorted(RUST)[:2]
        large = b"".join(b"generated/part-%d.bin\n" % i for i in range(100_000)) + b"target\n" + \
            b"".join(b"# section %d\n\nbuild-%d/\n" % (i, i) for i in range(33_000))
        a, b = shared_pair()
        vscode = lines_of("visualstudiocode")
        self.assertTrue(any(line.startswith("!") for line in vscode))
        # (case, initial bytes or None for absent, TYPE values, entries written, separator)
        cases = [
            ("absent", None, ["nanoc"], ordered(lines_of("nanoc")), False),
            ("empty", b"", ["rust"], ordered(RUST), False),
            ("no final line break", b"target", ["rust"], ordered(RUST - {"target"}), True),
            ("final line break", b"node_modules/\n", ["rust"], ordered(RUST), True),
            ("only a line break", b"\n", ["rust"], ordered(RUST), True),
            ("CRLF lines", "\r\n".join(two).encode() + b"\r\n", ["rust"], ordered(RUST - set(two)), True),
            ("untrimmed entry", b"  target  \n\ttarget\n", ["rust"], ordered(RUST), True),
            ("commented entries", b"# target\n#debug\n   # debug\n", ["rust"], ordered(RUST), True),
            ("byte-order mark", b"\xef\xbb\xbftarget\n", ["rust"], ordered(RUST), True),
            ("NUL byte", b"target\x00\ndebug\n", ["rust"], ordered(RUST - {"debug"}), True),
            ("lone CR", b"target\rdebug\n", ["rust"], ordered(RUST), True),
            ("last line ends in CR", b"debug\ntarget\r", ["rust"], ordered(RUST - {"debug"}), True),
            ("everything present", "\n".join(RUST).encode(), ["rust"], [], True),
            ("200,000 lines", large, ["rust"], ordered(RUST - {"target"}), True),
            ("repeated type", None, ["rust", "Rust", "RUST"], ordered(RUST), False),
            ("unmatched names", None, ["nosuchtype", "go.allowlist", "ecu.test", " rust", "rust "], [], False),
            ("blank and comment values", b"x", ["", "  ", "#", "# rust"], [], True),
            ("value with a line break", None, ["rust\njava", "rust\n"], [], False),
            ("matched and unmatched", b"x\n", ["nosuchtype", "rust"], ordered(RUST), True),
            ("shared lines once", None, [a, b], merged(a, b), False),
            # Its "*.vsix" follows its exceptions: the runs keep the
            # template's order.
            ("runs in the template's order", None, ["visualstudiocode"], merged("visualstudiocode"), False),
        ]
        for case, initial, args, entries, separator in cases:
            with self.subTest(case=case):
                self.setUp()
                self.assert_add(initial, args, entries, separator)

    def test_every_type_at_once(self):
        keys = sorted(catalogue())
        self.assert_add(None, keys, merged(*keys), False)

    def test_an_unreadable_file_counts_as_holding_nothing(self):
        self.assert_add(b"\xfftarget\ntarget\n", ["rust"], ordered(RUST), True,
                        stderr="Failed to read file .gitignore: stream did not contain valid UTF-8\n")

    def test_successive_runs_build_on_each_other(self):
        nanoc, ninja = ordered(lines_of("nanoc")), ordered(lines_of("ninja"))
        first = "\n".join(nanoc).encode()
        self.assertEqual(self.tovak("add", "nanoc").stdout, printed(nanoc))
        self.assertEqual(self.read(".gitignore"), first)

        # Nothing to add: the file is not written, not even its time stamp.
        os.utime(self.path(".gitignore"), (1_000_000_000, 1_000_000_000))
        again = self.tovak("add", "nanoc")
        self.assertEqual((again.status, again.stdout), (0, summary(0)))
        self.assertEqual(self.read(".gitignore"), first)
        self.assertEqual(os.stat(self.path(".gitignore")).st_mtime, 1_000_000_000)

        self.assertEqual(self.tovak("add", "ninja").stdout, printed(ninja))
        self.assertEqual(self.read(".gitignore"), first + b"\n" + "\n".join(ninja).encode())

    def test_the_file_is_created_with_the_usual_mode(self):
        old = os.umask(0o022)
        try:
            self.tovak("add", "rust")
        finally:
            os.umask(old)
        self.assertEqual(os.stat(self.path(".gitignore")).st_mode & 0o777, 0o644)


if __name__ == "__main__":
    unittest.main()
