"""A command's output that cannot be written: one line on standard error,
status 1. A reader that closed the pipe ends the run as it always has."""

import os
import signal
import subprocess
import unittest

from editing_support import appended, by_bytes, file_lines, merged_over, ordered
from tovak_test import BIN, WINDOWS, TempDirTest, catalogue, clean_env, command

FULL = b"tovak: write error: No space left on device\n"
CLOSED = b"tovak: write error: Bad file descriptor\n"

# Every way of reaching standard output that does not change .gitignore.
READERS = [
    ["list"], ["show", "rust"], ["show", "nope"], ["search", "go"], ["search", "zzz"],
    ["version"], ["-v"], ["-h"], ["--help"], ["help"], ["help", "add"], ["add", "-h"],
    ["list", "--help"], ["foo", "bar"],
]


class OutputFailures(TempDirTest):

    def start(self, args, stdout, close_stdout=False, restore_signals=True):
        def close():
            os.close(1)
        proc = subprocess.run(command(BIN, *args), cwd=self.dir, env=clean_env(), stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=60,
                              preexec_fn=close if close_stdout else None,
                              restore_signals=restore_signals)
        return proc.returncode, proc.stderr

    def full(self, args):
        with open("/dev/full", "wb") as full:
            return self.start(args, full)

    def closed(self, args):
        return self.start(args, subprocess.DEVNULL, close_stdout=True)

    def test_a_full_device_or_a_closed_output_fails(self):
        for args in READERS:
            for label, runner, line in (("full", self.full, FULL), ("closed", self.closed, CLOSED)):
                with self.subTest(args=args, stdout=label):
                    self.assertEqual(runner(args), (1, line))
        self.assertEqual(os.listdir(self.dir), [])

    def test_edits_stay_written_when_their_report_fails(self):
        old = b"# mine\nnode_modules/\n*.log"
        for args, entries in ((["add", "rust", "go"], merged_over(file_lines(old.decode()), "rust", "go")),
                              (["local", "dist/", ".env", "*.log"], ordered({"dist/", ".env"}))):
            for label, runner, line in (("full", self.full, FULL), ("closed", self.closed, CLOSED)):
                with self.subTest(args=args, stdout=label):
                    self.write(".gitignore", old)
                    self.assertEqual(runner(args), (1, line))
                    self.assertEqual(self.read(".gitignore"), appended(old, entries, True))

    def test_a_closed_pipe_ends_the_run_as_before(self):
        # The reader went away before the first byte: SIGPIPE, or, where the
        # parent ignores that signal, a quiet end with status 0. Windows has
        # no such signal: a quiet end.
        for args in (["list"], ["version"], ["-h"], ["foo"], ["local", "x/"]):
            for restore, status in ((True, 0 if WINDOWS else -signal.SIGPIPE), (False, 0)):
                with self.subTest(args=args, sigpipe_default=restore):
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    try:
                        result = self.start(args, write_end, restore_signals=restore)
                    finally:
                        os.close(write_end)
                    self.assertEqual(result, (status, b""))

    def test_head_takes_the_first_line(self):
        proc = subprocess.run(["bash", "-o", "pipefail", "-c", '"$0" "$@" list | head -1', *command(BIN)],
                              cwd=self.dir, env=clean_env(), capture_output=True, timeout=60)
        first = by_bytes(catalogue())[0]
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, f"1: {first}\n".encode(), b""))

if __name__ == "__main__":
    unittest.main()
