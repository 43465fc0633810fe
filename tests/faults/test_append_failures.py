"""Appends that fail, or wait, because of what is in the way: a directory, a
file or directory that cannot be written, something that is not a regular
file, another process's lock. The error is reported on one line, the exit
status is 1, and what the file held before is never damaged; concurrent
runs neither tear nor merge lines. Writes cut short by a file size limit or
a full disk are in test_injected_faults.py."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from editing_support import lines_of, merged, ordered, printed
from tovak_test import BIN, TempDirTest, catalogue, clean_env, run_unprivileged

RUST = ordered(lines_of("rust"))
# Said once an append has waited a second for another process's lock, and
# the failure after five.
WAITING = "Waiting for another process to release .gitignore...\n"
TIMED_OUT = "Failed to update .gitignore: another process holds its lock (gave up after 5 seconds)\n"


class FaultTest(TempDirTest):

    def test_a_directory_in_the_way(self):
        os.mkdir(self.path(".gitignore"))
        for args in (["add", "rust"], ["local", ".DS_Store"]):
            with self.subTest(args=args):
                result = self.tovak(*args)
                # The file that could not be read, then the failed update.
                self.assertEqual(result.stderr, "Failed to read file .gitignore: Is a directory (os error 21)\n"
                                 "Failed to update .gitignore: Is a directory (os error 21)\n")
                self.assertEqual((result.status, result.stdout), (1, ""))
                self.assertEqual(os.listdir(self.path(".gitignore")), [])

    def unprivileged_setup(self):
        """A copy of the binary the unprivileged user can run, and a working
        directory it cannot write to. Returns (binary, directory)."""
        os.chmod(self.dir, 0o755)
        binary = self.path("tovak")
        shutil.copy2(BIN, binary)
        work = self.path("work")
        os.mkdir(work)
        self.addCleanup(os.chmod, work, 0o755)
        return binary, work

    def test_a_directory_that_cannot_be_written(self):
        binary, work = self.unprivileged_setup()
        os.chmod(work, 0o555)
        denied = "Failed to update .gitignore: Permission denied (os error 13)\n"
        for args in (["add", "rust"], ["local", ".DS_Store"]):
            with self.subTest(args=args):
                result = run_unprivileged(binary, args, work)
                self.assertEqual((result.status, result.stdout, result.stderr), (1, "", denied))
                self.assertEqual(os.listdir(work), [])
        # With nothing to write the file is not even opened.
        result = run_unprivileged(binary, ["add", "nosuchtype"], work)
        self.assertEqual((result.status, result.stdout, result.stderr), (0, printed([]), ""))

    def test_a_file_that_cannot_be_written(self):
        binary, work = self.unprivileged_setup()
        original = b"target\n"
        with open(os.path.join(work, ".gitignore"), "wb") as f:
            f.write(original)
        os.chmod(os.path.join(work, ".gitignore"), 0o444)
        denied = "Failed to update .gitignore: Permission denied (os error 13)\n"
        for args in (["add", "rust"], ["local", ".DS_Store"]):
            with self.subTest(args=args):
                result = run_unprivileged(binary, args, work)
                self.assertEqual((result.status, result.stdout, result.stderr), (1, "", denied))
                with open(os.path.join(work, ".gitignore"), "rb") as f:
                    self.assertEqual(f.read(), original)

    def test_a_file_that_cannot_be_read_is_still_appended_to(self):
        binary, work = self.unprivileged_setup()
        path = os.path.join(work, ".gitignore")
        with open(path, "wb") as f:
            f.write(b"target")
        os.chmod(path, 0o200)
        if os.geteuid() == 0:
            os.chown(path, 65534, 65534)
        result = run_unprivileged(binary, ["add", "rust"], work)
        self.assertEqual(result.stderr, "Failed to read file .gitignore: Permission denied (os error 13)\n")
        self.assertEqual((result.status, result.stdout), (0, printed(RUST)))
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"target\n" + "\n".join(RUST).encode())

    def test_what_is_not_a_regular_file_is_never_written(self):
        # Reading it fails first, then the append; neither blocks nor reads
        # or writes a byte. A FIFO with a reader would take a write at once.
        def fifo_with_reader(path):
            os.mkfifo(path)
            reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            self.addCleanup(os.close, reader)
            return reader

        cases = {
            "a FIFO": os.mkfifo,
            "a FIFO with a reader": fifo_with_reader,
            "a link to /dev/zero": lambda path: os.symlink("/dev/zero", path),
            "a link to /dev/full": lambda path: os.symlink("/dev/full", path),
        }
        refused = ("Failed to read file .gitignore: not a regular file\n"
                   "Failed to update .gitignore: not a regular file\n")
        for label, make in cases.items():
            for args in (["add", "rust"], ["local", ".DS_Store"]):
                with self.subTest(label, args=args):
                    work = tempfile.mkdtemp(dir=self.dir)
                    reader = make(os.path.join(work, ".gitignore"))
                    result = self.tovak(*args, cwd=work, timeout=20)
                    self.assertEqual((result.status, result.stdout, result.stderr), (1, "", refused))
                    if reader is not None:
                        # No writer left and nothing written: end of file.
                        self.assertEqual(os.read(reader, 4096), b"")
                    self.assertEqual(os.listdir(work), [".gitignore"])

    def hold_lock(self):
        """A `flock` process holding .gitignore locked until its standard
        input closes; returned once it holds the lock."""
        holder = subprocess.Popen(["flock", ".gitignore", "sh", "-c", "echo locked; exec cat"], cwd=self.dir,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.kill)
        self.assertEqual(first_line(holder.stdout), "locked\n")
        return holder

    def start(self, *args):
        proc = subprocess.Popen([BIN, *args], cwd=self.dir, env=clean_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        def stop():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        self.addCleanup(stop)
        return proc

    def test_a_lock_that_is_never_released(self):
        # Once waited for as long as the other process held the lock, saying
        # nothing.
        original = b"target\n"
        for args in (["add", "rust"], ["local", ".DS_Store"]):
            with self.subTest(args=args):
                self.write(".gitignore", original)
                holder = self.hold_lock()
                try:
                    result = self.tovak(*args, timeout=30)
                finally:
                    holder.stdin.close()
                self.assertEqual((result.status, result.stdout, result.stderr), (1, "", WAITING + TIMED_OUT))
                self.assertEqual(holder.wait(10), 0)
                self.assertEqual(self.read(".gitignore"), original)

    def test_a_lock_released_while_waiting(self):
        rust = [e for e in RUST if e != "target"]
        for args, entries in ((["add", "rust"], rust), (["local", ".DS_Store"], [".DS_Store"])):
            with self.subTest(args=args):
                self.write(".gitignore", b"target")
                holder = self.hold_lock()
                proc = self.start(*args)
                try:
                    # Said after a while, with nothing written yet.
                    self.assertEqual(first_line(proc.stderr), WAITING)
                    self.assertEqual(self.read(".gitignore"), b"target")
                finally:
                    holder.stdin.close()
                out, err = proc.communicate(timeout=30)
                self.assertEqual((proc.returncode, out.decode(), err), (0, printed(entries), b""))
                self.assertEqual(self.read(".gitignore"), b"target\n" + "\n".join(entries).encode())

    def test_an_interrupt_while_waiting_leaves_the_file(self):
        self.write(".gitignore", b"target")
        self.hold_lock()
        proc = self.start("add", "rust")
        self.assertEqual(first_line(proc.stderr), WAITING)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        self.assertEqual((proc.returncode, out, err), (-signal.SIGINT, b"", b""))
        self.assertEqual(self.read(".gitignore"), b"target")

    def test_concurrent_runs_neither_tear_nor_merge_lines(self):
        types = disjoint_types(8)
        blocks = {t: b"\n" + "\n".join(merged(t)).encode() for t in types}
        original = b"orig-1\n\norig-2"
        for _ in range(3):
            self.write(".gitignore", original)
            procs = [subprocess.Popen([BIN, "add", t], cwd=self.dir, env=clean_env(),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE) for t in types]
            for proc in procs:
                out, err = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, err), (0, b""))
            content = self.read(".gitignore")
            self.assertTrue(content.startswith(original))
            rest, seen = content[len(original):], []
            while rest:
                found = [t for t in types if t not in seen and rest.startswith(blocks[t])
                         and rest[len(blocks[t]):len(blocks[t]) + 1] in (b"", b"\n")]
                self.assertEqual(len(found), 1, f"no whole block at {rest[:80]!r}")
                seen.append(found[0])
                rest = rest[len(blocks[found[0]]):]
            self.assertEqual(sorted(seen), sorted(types))


def first_line(stream, timeout=30):
    """The first line of `stream`, or what came of it within `timeout`
    seconds."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        byte = os.read(stream.fileno(), 1) if ready else b""
        if not byte:
            break
        line += byte
    return line.decode()


def disjoint_types(count):
    """`count` types with many entry lines, no two sharing one."""
    chosen, used = [], set()
    for key in sorted(catalogue(), key=lambda k: (-len(lines_of(k)), k)):
        lines = lines_of(key)
        if lines and not lines & used:
            chosen.append(key)
            used |= lines
            if len(chosen) == count:
                return chosen
    raise AssertionError("not enough templates without shared lines")


if __name__ == "__main__":
    unittest.main()
