"""`tovak local FILE...`: appends hand-given entries, each once, always
after a separating line break."""

import os
import unittest

from editing_support import appended, printed
from tovak_test import TempDirTest


class LocalTest(TempDirTest):

    def assert_local(self, initial, args, entries, command="local"):
        if initial is not None:
            self.write(".gitignore", initial)
        result = self.tovak(command, *args)
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertEqual(result.stdout, printed(entries))
        expected = appended(initial, entries, separator=True)
        if expected is None:
            self.assertFalse(self.exists(".gitignore"), "the file was created")
        else:
            self.assertEqual(self.read(".gitignore"), expected)

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def test_appends_the_values_the_file_lacks(self):
        # (case, initial bytes or None for absent, FILE values, entries written in order)
        cases = [
            ("absent", None, [".DS_Store"], [".DS_Store"]),
            ("empty", b"", [".DS_Store"], [".DS_Store"]),
            ("final line break", b"x\n", [".DS_Store"], [".DS_Store"]),
            ("sorted, not in command-line order", None, [".zed/", ".vscode/", ".output/"],
             [".output/", ".vscode/", ".zed/"]),
            ("repeats once", None, [".idea", ".idea/", ".idea"], [".idea", ".idea/"]),
            ("case is kept", None, ["Build/", "build/", "Ä.txt"], ["Build/", "build/", "Ä.txt"]),
            # Characters that no Windows code page holds reach the program
            # as they are (there, from its UTF-16 command line).
            ("characters beyond a code page", None, ["文档/", "😀.log"], ["文档/", "😀.log"]),
            ("present", b".DS_Store\n", [".DS_Store"], []),
            ("present in other case", b".DS_Store", [".ds_store"], [".ds_store"]),
            ("present with CRLF", b"a\r\nb\r\n", ["a", "b", "c"], ["c"]),
            ("present only untrimmed", b"  build/\n", ["build/"], ["build/"]),
            ("value untrimmed", b"build/\n", ["  build/", "build/"], ["  build/"]),
            ("present only as a comment", b"# secret.txt\n", ["secret.txt"], ["secret.txt"]),
            ("blank and comment values", b"#note\n\n   \n", ["#note", "", "   ", "", "#note"],
             ["", "   ", "#note"]),
            ("a line break inside a value", None, ["b", "a\nc"], ["a\nc", "b"]),
            ("exceptions last", None, ["!keep.log", "*.log", "!a", "z"], ["*.log", "z", "!a", "!keep.log"]),
            ("lines twice in the file stay", b"a\na\n", ["a", "b"], ["b"]),
            # The values are one template: an exception the file holds is
            # written again after a new pattern that would cancel it, and
            # only then.
            ("a held exception after a new pattern over it", b"!keep.log\n", ["*.log", "!keep.log"],
             ["*.log", "!keep.log"]),
            ("a held exception after new patterns beside it", b"!keep.log\n", ["*.txt", "!keep.log"],
             ["*.txt"]),
            ("a held exception after a held pattern", b"*.log\n!keep.log\n", ["*.log", "!keep.log"], []),
        ]
        for case, initial, args, entries in cases:
            with self.subTest(case=case):
                self.setUp()
                self.assert_local(initial, args, entries)

    def test_short_flag_is_the_same_command(self):
        self.assert_local(b"x", [".DS_Store", ".DS_Store"], [".DS_Store"], command="-l")

    def test_successive_runs_each_start_with_the_separator(self):
        self.assert_local(None, ["b"], ["b"])
        result = self.tovak("local", "a", "b")
        self.assertEqual(result.stdout, printed(["a"]))
        self.assertEqual(self.read(".gitignore"), b"\nb\na")


if __name__ == "__main__":
    unittest.main()
