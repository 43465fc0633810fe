"""What the read-only commands do with the ignore file as they find it: a
file they cannot read is reported once on standard error, before their
normal output, and changes nothing else."""

import os
import shutil
import unittest

from tovak_test import BIN, TempDirTest, run_unprivileged

COMMANDS = (("list",), ("show", "rust"), ("show", "nosuchtype"), ("search", "go"), ("search", "Go"))


class IgnoreFileStateTest(TempDirTest):

    def normal_output(self, args):
        """The output with no ignore file at all."""
        clean = self.tovak(*args, cwd=self.make_dir("clean"))
        self.assertEqual((clean.status, clean.stderr), (0, ""))
        return clean.stdout

    def make_dir(self, name):
        path = self.path(name)
        os.makedirs(path, exist_ok=True)
        return path

    def assert_reports(self, message, **run_args):
        for args in COMMANDS:
            with self.subTest(args=args):
                expected = self.normal_output(args)
                result = self.tovak(*args, **run_args)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stderr, message)
                self.assertEqual(result.stdout, expected)

    def test_a_directory_is_reported_with_the_system_error(self):
        os.mkdir(self.path(".gitignore"))
        self.assert_reports("Failed to read file .gitignore: Is a directory (os error 21)\n")

    def test_content_that_is_not_utf8_is_reported(self):
        for content in (b"\xff", b"target\n\xc0\xaf\n", b"target\n\xe4\xb8", b"a" * 5000 + b"\xed\xa0\x80"):
            with self.subTest(content=content[:20]):
                self.write(".gitignore", content)
                self.assert_reports("Failed to read file .gitignore: stream did not contain valid UTF-8\n")

    def test_a_file_without_read_permission_is_reported(self):
        # The binary is copied next to the file so that the unprivileged
        # user can reach both.
        os.chmod(self.dir, 0o755)
        binary = self.path("tovak")
        shutil.copy2(BIN, binary)
        self.write(".gitignore", "target\n")
        os.chmod(self.path(".gitignore"), 0o000)
        if os.geteuid() == 0:
            os.chown(self.path(".gitignore"), 65534, 65534)
        for args in COMMANDS:
            with self.subTest(args=args):
                expected = self.normal_output(args)
                result = run_unprivileged(binary, args, self.dir)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stderr, "Failed to read file .gitignore: Permission denied (os error 13)\n")
                self.assertEqual(result.stdout, expected)

    def test_files_that_can_be_read_print_nothing_extra(self):
        contents = {
            "empty": b"",
            "comments only": b"# one\n\n   # two\n",
            "byte-order mark": b"\xef\xbb\xbftarget\n",
            "NUL bytes": b"tar\x00get\n\x00\n",
            "CRLF": b"target\r\ndebug\r\n",
            "lone CR": b"target\rdebug\r",
            "large": b"".join(b"dir-%d/\n" % i for i in range(200_000)),
        }
        for name, content in contents.items():
            with self.subTest(content=name):
                self.write(".gitignore", content)
                for args in COMMANDS:
                    result = self.tovak(*args)
                    self.assertEqual((result.status, result.stderr), (0, ""))
                    self.assertEqual(result.stdout, self.normal_output(args))

    def test_what_is_not_a_regular_file_is_not_read(self):
        # A FIFO used to block every command in open(), a device to be read
        # without end; the time-out turns a hang into a failure.
        cases = {
            "a FIFO": lambda path: os.mkfifo(path),
            "a link to /dev/zero": lambda path: os.symlink("/dev/zero", path),
            "a link to /dev/full": lambda path: os.symlink("/dev/full", path),
        }
        for label, make in cases.items():
            with self.subTest(label):
                make(self.path(".gitignore"))
                self.assert_reports("Failed to read file .gitignore: not a regular file\n", timeout=20)
                os.unlink(self.path(".gitignore"))

    def test_a_dangling_link_is_no_file(self):
        os.symlink("nowhere", self.path(".gitignore"))
        self.assert_reports("")


if __name__ == "__main__":
    unittest.main()
