"""Faults injected into real runs of tovak, as two tables of cases: one for
appending to .gitignore, one for `tovak update`. (Appends that fail for
what is in their way are in test_append_failures.py.)

After a fault the file or the executable that the user cares about holds
its old bytes, standard error holds exactly one line saying what failed
(after the line about a .gitignore that is there but cannot be read), the
exit status is not 0, and no temporary file is left behind: not in TMPDIR,
not beside the executable, not in the working directory.

"Old bytes" after a failed append means the exact bytes of .gitignore from
before the run, whatever part of the append the system took before the
write failed: tovak cuts that part off again. Only a process killed with
SIGKILL can leave part of an append behind; then the old bytes still stand
unchanged at the start of the file, followed by a beginning of the append,
and the next run completes the file.

The disk-full cases mount small tmpfs file systems, and the update cases
run a release service on loopback; both happen inside private mount and
network namespaces (update_case), and are skipped where those are not
allowed.
"""

import contextlib
import errno
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

import release_service as rs
from editing_support import appended, lines_of, merged, ordered
from tovak_test import BIN, SANITIZED, Result, catalogue, clean_env, entry_lines, run
from update_case import (UpdateCase, namespace_unavailable, pristine_executable, setUpModule,
                         tearDownModule)

# The namespaces and the release service, once for this module.
__all__ = ["setUpModule", "tearDownModule"]

OLD = b"# project\nnode_modules/\n*.log\n"
PAGE = os.sysconf("SC_PAGE_SIZE")


def failed(reason):
    """The one line of a failed `add` or `local` (src/cli/cmd.cpp)."""
    return f"Failed to update .gitignore: {reason}\n"


def unreadable(reason):
    """The line about a .gitignore that is there but cannot be read, which
    comes before the failure of an append to it."""
    return f"Failed to read file .gitignore: {reason}\n"


TOO_LARGE = failed("File too large (os error 27)")
NO_SPACE = failed("No space left on device (os error 28)")


def new_bytes(args):
    """What one undisturbed run of `add` or `local` with `args` appends to
    OLD."""
    with tempfile.TemporaryDirectory(prefix="tovak-faults-") as project:
        with open(os.path.join(project, ".gitignore"), "wb") as f:
            f.write(OLD)
        result = run(*args, cwd=project)
        assert (result.status, result.err) == (0, b""), result
        with open(os.path.join(project, ".gitignore"), "rb") as f:
            content = f.read()
    assert content.startswith(OLD)
    return content[len(OLD):]


@contextlib.contextmanager
def small_tmpfs(test, directory, pages):
    """A tmpfs of `pages` pages mounted on `directory`, in this process's
    private mount namespace, for the duration of the block."""
    reason = namespace_unavailable()
    if reason:
        test.skipTest(f"no private mount namespace for a small tmpfs: {reason}")
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={pages * PAGE},mode=0777", "tovak-full",
                    directory], check=True)
    try:
        yield directory
    finally:
        subprocess.run(["umount", directory], check=True)


def fill(directory, leave=0):
    """Fills the file system of `directory` with a file named "filler" until
    at most `leave` bytes of whole pages are free."""
    fd = os.open(os.path.join(directory, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        block = b"\0" * PAGE
        while os.statvfs(directory).f_bavail * os.statvfs(directory).f_frsize > leave:
            try:
                os.write(fd, block)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                break
    finally:
        os.close(fd)


class GitignoreFaults(unittest.TestCase):
    """`add` and `local` against a .gitignore that cannot take the append."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tovak-faults-")
        self.addCleanup(shutil.rmtree, self.root, True)
        os.chmod(self.root, 0o755)

    def fresh(self):
        """An empty project directory and an empty TMPDIR for one case."""
        base = tempfile.mkdtemp(dir=self.root)
        os.chmod(base, 0o755)
        self.project = os.path.join(base, "project")
        self.tmp = os.path.join(base, "tmp")
        os.mkdir(self.project)
        os.mkdir(self.tmp)
        os.chmod(self.tmp, 0o777)
        return self.project

    def gitignore(self):
        return os.path.join(self.project, ".gitignore")

    def write_gitignore(self, content):
        with open(self.gitignore(), "wb") as f:
            f.write(content)

    def read_gitignore(self):
        with open(self.gitignore(), "rb") as f:
            return f.read()

    def run_tovak(self, args, preexec=None, prefix=(), binary=BIN):
        proc = subprocess.run([*prefix, binary, *args], cwd=self.project,
                              env=clean_env(TMPDIR=self.tmp), preexec_fn=preexec,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def assert_failed(self, result, line, left=(".gitignore",)):
        """`line` on standard error, nothing on standard output, status 1,
        and nothing in the project or TMPDIR but the names of `left`."""
        self.assertEqual((result.status, result.stdout, result.stderr), (1, "", line))
        self.assertEqual(sorted(os.listdir(self.project)), sorted(left))
        self.assertEqual(os.listdir(self.tmp), [])

    # --- the appends the cases cut short --------------------------------

    @staticmethod
    def appends():
        """(command, the bytes one run appends to OLD)."""
        add_types = ["rust", "go"]
        local = [".DS_Store", "build/", "!keep.me"]
        return [(["add", *add_types], new_bytes(["add", *add_types])),
                (["local", *local], new_bytes(["local", *local]))]

    def test_the_file_size_limit_at_every_byte_of_an_append(self):
        # SIGXFSZ keeps the default action that `ulimit -f` leaves it with.
        for args, append in self.appends():
            for room in range(len(append) + 1):
                with self.subTest(args=args, room=room, of=len(append)):
                    self.fresh()
                    self.write_gitignore(OLD)
                    limit = len(OLD) + room

                    def limited():
                        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                    result = self.run_tovak(args, preexec=limited)
                    if room < len(append):
                        self.assert_failed(result, TOO_LARGE)
                        self.assertEqual(self.read_gitignore(), OLD)
                    else:
                        # Exactly enough room: the fault's boundary is the
                        # append's last byte.
                        self.assertEqual((result.status, result.stderr), (0, ""))
                        self.assertEqual(self.read_gitignore(), OLD + append)

    def test_the_file_size_limit_on_a_file_the_append_creates(self):
        # A failed append leaves no file where there was none, not even an
        # empty one.
        cases = [(["add", "rust", "go"], appended(None, merged("rust", "go"), False)),
                 (["local", ".DS_Store", "build/"], appended(None, ordered([".DS_Store", "build/"]), True))]
        for args, append in cases:
            for room in (0, 1, len(append) // 2, len(append) - 1, len(append)):
                with self.subTest(args=args, room=room, of=len(append)):
                    self.fresh()

                    def limited():
                        resource.setrlimit(resource.RLIMIT_FSIZE, (room, room))
                        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                    result = self.run_tovak(args, preexec=limited)
                    if room < len(append):
                        self.assert_failed(result, TOO_LARGE, left=())
                    else:
                        self.assertEqual((result.status, result.stderr), (0, ""))
                        self.assertEqual(self.read_gitignore(), append)

    def test_a_full_disk(self):
        # The old file ends `room` bytes before the end of its last page and
        # every other page is taken: the write gets `room` bytes in, then
        # fails.
        for args, append in self.appends():
            for room in (0, 1, len(append) // 2, len(append) - 1):
                with self.subTest(args=args, room=room):
                    project = self.fresh()
                    with small_tmpfs(self, project, pages=4):
                        old = OLD + b"#" * (PAGE - len(OLD) - room - 1) + b"\n"
                        self.write_gitignore(old)
                        fill(project)
                        result = self.run_tovak(args)
                        self.assert_failed(result, NO_SPACE, left=(".gitignore", "filler"))
                        self.assertEqual(self.read_gitignore(), old)

    def test_links_and_directories_put_in_place_between_runs(self):
        # (label, what .gitignore becomes after a first good run, failure)
        cases = [
            ("a link to a missing file", lambda: os.symlink("elsewhere/.gitignore", self.gitignore()),
             failed("No such file or directory (os error 2)")),
            ("a link to a directory", lambda: os.symlink("elsewhere", self.gitignore()),
             unreadable("Is a directory (os error 21)") + failed("Is a directory (os error 21)")),
            ("a directory", lambda: os.mkdir(self.gitignore()),
             unreadable("Is a directory (os error 21)") + failed("Is a directory (os error 21)")),
            ("a link to itself", lambda: os.symlink(".gitignore", self.gitignore()),
             failed("Too many levels of symbolic links (os error 40)")),
        ]
        for label, replace, line in cases:
            for args in (["add", "go"], ["local", "dist/"]):
                with self.subTest(label, args=args):
                    self.fresh()
                    os.mkdir(os.path.join(self.project, "elsewhere"))
                    first = self.run_tovak(["add", "rust"])
                    self.assertEqual((first.status, first.stderr), (0, ""))
                    os.rename(self.gitignore(), os.path.join(self.root, "moved"))
                    replace()
                    before = os.readlink(self.gitignore()) if os.path.islink(self.gitignore()) else None
                    result = self.run_tovak(args)
                    self.assert_failed(result, line, left=(".gitignore", "elsewhere"))
                    # Nothing was created through the link, nothing put in
                    # the directory, and the link is as it was.
                    self.assertEqual(os.listdir(os.path.join(self.project, "elsewhere")), [])
                    if before is not None:
                        self.assertEqual(os.readlink(self.gitignore()), before)

    def test_a_file_that_can_be_neither_read_nor_written(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run tovak as another user")
        self.fresh()
        binary = os.path.join(self.root, "tovak")
        shutil.copy2(BIN, binary)
        self.write_gitignore(OLD)
        os.chmod(self.gitignore(), 0)
        nobody = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--")
        for args in (["add", "rust"], ["local", ".DS_Store"]):
            with self.subTest(args=args):
                result = self.run_tovak(args, prefix=nobody, binary=binary)
                self.assert_failed(result, unreadable("Permission denied (os error 13)")
                                   + failed("Permission denied (os error 13)"))
                self.assertEqual(self.read_gitignore(), OLD)

    def test_killed_in_the_middle_of_a_large_append(self):
        # SIGKILL is injected with strace when the append's write begins;
        # to kill it half-way, a file size limit first stops that write
        # after `written` bytes, and the kill comes as the program writes
        # again. Nothing is printed then; the status is that of the signal.
        types = sorted(catalogue())
        append = new_bytes(["add", *types])
        for written in (0, 1, PAGE + 3, len(append) // 2, len(append) - 1):
            with self.subTest(written=written, of=len(append)):
                self.fresh()
                self.write_gitignore(OLD)
                limit = len(OLD) + written

                def limited():
                    if written:
                        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                kill = ("strace", "-qq", "-o", "/dev/null", "-e", "trace=write",
                        "-e", f"inject=write:signal=SIGKILL:when={2 if written else 1}")
                result = self.run_tovak(["add", *types], preexec=limited, prefix=kill)
                self.assertEqual((result.status, result.stdout, result.stderr), (-signal.SIGKILL, "", ""))
                self.assertEqual(self.read_gitignore(), OLD + append[:written])
                self.assertEqual(sorted(os.listdir(self.project)), [".gitignore"])
                self.assertEqual(os.listdir(self.tmp), [])
                # The next run completes the file after what stands there.
                again = self.run_tovak(["add", *types])
                self.assertEqual((again.status, again.stderr), (0, ""))
                content = self.read_gitignore()
                self.assertTrue(content.startswith(OLD + append[:written]))
                present = set(entry_lines(content.decode()))
                self.assertEqual(lines_of(*types) - present, set())


def flip(path, at):
    """Inverts the byte at offset `at` (negative: from the end) of a file."""
    with open(path, "r+b") as f:
        f.seek(at, os.SEEK_SET if at >= 0 else os.SEEK_END)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))
    return path


def cut(path, keep):
    with open(path, "r+b") as f:
        f.truncate(keep)
    return path


class UpdateFaults(UpdateCase):
    """`update` meeting a bad network, bad release files and full disks."""

    NAME = "tovak-x86_64-unknown-linux-gnu"
    # Executables large enough to span many reads of the download and the
    # extraction, the same in every run. Deflate codes TEXT; it stores
    # BINARY as it is, so that a damaged byte of it still inflates.
    _random = random.Random(20250301)
    TEXT = rs.NEW_EXECUTABLE + b"#" + _random.randbytes(100_000).hex().encode() + b"\n"
    BINARY = rs.NEW_EXECUTABLE + b"#" + _random.randbytes(200_000) + b"\n"

    def assert_intact(self):
        """The old executable byte for byte, with its mode, and no
        temporary file anywhere."""
        self.assert_unchanged()
        pristine, content = pristine_executable()
        with open(self.exe, "rb") as f:
            self.assertEqual(f.read(), content)
        self.assertEqual(stat.S_IMODE(os.stat(self.exe).st_mode),
                         stat.S_IMODE(os.stat(pristine).st_mode))

    def assert_update_failed(self, proc, stdout, failure):
        """Standard output `stdout`, the one line "更新失败: <failure>"
        (src/cli/cmd_update_image.cpp; a pattern where the detail is the HTTP
        client's or the operating system's), status 1."""
        self.assert_failed(proc, stdout, failure)
        self.assertEqual(proc.stderr.decode().count("\n"), 1)
        self.assert_intact()

    def release_file(self, kind, exe=TEXT):
        """A new release file of `kind` holding `exe` as "tovak"."""
        a = self.archives
        # Archived with fixed owners and times, so that damage at one offset
        # hits the same place in every run.
        fixed = ("--mtime=@0", "--owner=0", "--group=0", "--numeric-owner")
        build = {
            "plain": lambda: a.plain(self.NAME, exe),
            "tar.gz": lambda: a.tar(self.NAME + ".tar.gz", {"tovak": exe}, options=fixed),
            "gz": lambda: a.gzip(self.NAME + ".gz", exe),
            "zip": lambda: a.zip(self.NAME + ".zip", {"tovak": exe}),
            "zip stored": lambda: a.zip(self.NAME + ".zip", {"tovak": exe}, ("-0",)),
        }
        return build[kind]()

    def test_faults_of_the_network_and_the_release_file(self):
        file = self.release_file
        io_error = re.compile(r"^更新失败: IoError: .+\n$")
        extracting = "Extracting archive... "
        # src/updater/installation/extract.cpp
        bad_checksum = "IoError: gzip stream damaged: its CRC-32 or length does not match the data"
        # (label, release file, route options, standard output after the
        # download began, failure)
        cases = [
            ("connection cut mid-body, length announced", file("plain"),
             {"truncate_at": 100_000}, "", io_error),
            ("connection dropped mid-body, length announced", file("tar.gz"),
             {"truncate_at": 50_000, "drop": True}, "", io_error),
            ("connection dropped mid-body, no length", file("plain"),
             {"truncate_at": 100_000, "drop": True, "content_length": False}, "", io_error),
            ("gzip: damaged coded data", flip(file("gz"), 5_000), {}, extracting, io_error),
            ("gzip: damaged stored data", flip(file("gz", self.BINARY), 5_000), {}, extracting,
             bad_checksum),
            ("gzip: damaged checksum", flip(file("gz"), -5), {}, extracting, bad_checksum),
            ("gzip: damaged length", flip(file("gz"), -1), {}, extracting, bad_checksum),
            ("gzip: cut short", cut(file("gz"), 100_000), {}, extracting, io_error),
            ("tar.gz: damaged coded data", flip(file("tar.gz"), 5_000), {}, extracting,
             re.compile(r"^更新失败: (IoError: .+|UpdateError: Could not find the required path "
                        r"in the archive: \"tovak\")\n$")),
            ("tar.gz: damaged stored data", flip(file("tar.gz", self.BINARY), 5_000), {}, extracting,
             bad_checksum),
            ("tar.gz: damaged checksum", flip(file("tar.gz"), -5), {}, extracting, bad_checksum),
            ("zip: damaged member data", flip(file("zip stored"), 5_000), {}, extracting, io_error),
            ("zip: damaged deflate data", flip(file("zip"), 5_000), {}, extracting, io_error),
            ("zip: directory cut off", cut(file("zip"), 100_000), {}, extracting,
             re.compile(r"^更新失败: ZipError: invalid Zip archive: .+\n$")),
        ]
        for label, path, route, after, failure in cases:
            with self.subTest(label):
                self.fresh_executable()
                name, url = self.serve_release_file(path, **route)
                proc = self.update()
                self.assert_update_failed(proc, self.until_download(name, url) + after, failure)

    def test_a_full_temporary_directory(self):
        file = self.release_file
        no_space = "IoError: No space left on device (os error 28)"
        cases = [
            ("the download does not fit", file("plain"), ""),
            # Compresses to almost nothing: the download fits where the
            # extracted executable does not.
            ("the extracted executable does not fit", file("tar.gz", b"\0" * (4 << 20)),
             "Extracting archive... "),
        ]
        for label, path, after in cases:
            with self.subTest(label):
                self.fresh_executable()
                with small_tmpfs(self, self.tmp, pages=8):
                    name, url = self.serve_release_file(path)
                    proc = self.update()
                    self.assert_update_failed(proc, self.until_download(name, url) + after, no_space)

    def test_a_full_directory_of_the_executable(self):
        pristine, content = pristine_executable()
        # Room for the executable and a little more, not for a second copy.
        with small_tmpfs(self, self.bin_dir, pages=len(content) // PAGE + 8):
            shutil.copy2(pristine, self.exe)
            fill(self.bin_dir)
            name, url = self.serve_release_file(self.release_file("plain"))
            proc = self.update()
            self.assert_failed(proc, self.until_download(name, url)
                               + "Extracting archive... Done\nReplacing binary file... ",
                               "IoError: No space left on device (os error 28)")
            with open(self.exe, "rb") as f:
                self.assertEqual(f.read(), content)
            self.assertEqual(stat.S_IMODE(os.stat(self.exe).st_mode),
                             stat.S_IMODE(os.stat(pristine).st_mode))
            self.assertEqual(sorted(os.listdir(self.bin_dir)), ["filler", "tovak"])
            self.assertEqual(os.listdir(self.tmp), [])
            self.assertEqual(os.listdir(self.cwd), [])

    @unittest.skipIf(SANITIZED, "waits out the HTTP client's 30 s limit; the normal build runs it")
    def test_a_server_that_stalls_mid_body(self):
        # Headers and part of the body, then nothing, with the connection
        # left open: whether the client limits the whole transfer or a
        # transfer without progress, it gives up after 30 s.
        name, url = self.serve_release_file(self.release_file("plain"), truncate_at=100_000,
                                            stall=True)
        proc = self.update()
        self.assert_update_failed(proc, self.until_download(name, url),
                                  re.compile(r"^更新失败: IoError: .*(?i:timeout|timed out|too slow).*\n$"))


if __name__ == "__main__":
    unittest.main()
