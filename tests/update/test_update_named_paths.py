"""A failure of `tovak update` to open or make a file names what it was
opening: the temporary directory, the running executable, /proc/self/exe,
the directory that cannot take the update image's file."""

import os
import shutil
import subprocess
import unittest

import release_service as rs
from tovak_test import SANITIZED
from update_case import HEAD, UpdateCase, found, pristine_executable, release_status, setUpModule, \
    tearDownModule

__all__ = ["setUpModule", "tearDownModule"]


class NamedPaths(UpdateCase):

    def assert_failed_at_once(self, proc, failure):
        """Failed before any status line."""
        self.assert_failed(proc, "", failure)
        self.assertEqual(self.service.requested(), [])

    def test_a_missing_temporary_directory(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name, url = self.serve_release_file(path)
        missing = os.path.join(self.dir, "nonexistent", "dir")
        proc = self.update(env=self.env(TMPDIR=missing))
        self.assert_failed(proc, HEAD + found() + release_status(os.path.realpath(self.exe), name, url),
                           f'IoError: cannot create a temporary directory in "{missing}": '
                           "No such file or directory (os error 2)")
        self.assertEqual(self.asset_requests(), [])
        self.assert_unchanged()

    def test_an_executable_deleted_while_it_runs(self):
        # Started through its descriptor after its last name is gone.
        self.serve([])
        gone = os.path.join(self.mkdir("gone"), "tovak")
        shutil.copyfile(pristine_executable()[0], gone)
        os.chmod(gone, 0o755)
        fd = os.open(gone, os.O_RDONLY)
        self.addCleanup(os.close, fd)
        os.unlink(gone)
        proc = subprocess.run([f"/proc/self/fd/{fd}", "update"], input=b"y\n", cwd=self.cwd,
                              env=self.env(), pass_fds=(fd,), capture_output=True, timeout=120)
        self.assert_failed_at_once(
            proc, f'IoError: cannot find the running executable "{gone} (deleted)": '
                  "No such file or directory (os error 2)")

    @unittest.skipIf(SANITIZED, "the sanitizers need /proc")
    def test_no_proc(self):
        self.serve([])
        no_proc = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount -t tmpfs tovak-no-proc /proc && exec "$0" "$@"')
        proc = self.update(prefix=no_proc)
        self.assert_failed_at_once(
            proc, 'IoError: cannot read "/proc/self/exe": No such file or directory (os error 2)')
        self.assert_unchanged()

    @unittest.skipIf(SANITIZED, "the sanitized build runs `update` in its own process")
    def test_a_read_only_directory_where_memory_files_cannot_run(self):
        if not os.path.exists("/proc/sys/vm/memfd_noexec"):
            self.skipTest("the kernel has no vm.memfd_noexec")
        self.serve([])
        # A PID namespace in which memory files cannot be executable, and a
        # mount namespace in which the executable's directory is read-only.
        read_only = ("unshare", "--pid", "--fork", "--kill-child", "--mount", "--propagation",
                     "private", "sh", "-c",
                     'echo 2 > /proc/sys/vm/memfd_noexec && mount --bind "$1" "$1" '
                     '&& mount -o remount,bind,ro "$1" && exec "$0" update', self.exe, self.bin_dir)
        proc = subprocess.run(read_only, input=b"y\n", cwd=self.cwd, env=self.env(),
                              capture_output=True, timeout=120)
        self.assert_failed_at_once(
            proc, f'IoError: cannot write the update image into "{self.bin_dir}": '
                  "Read-only file system (os error 30)")
        self.assert_unchanged()


if __name__ == "__main__":
    unittest.main()
