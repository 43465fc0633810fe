"""`tovak update` fails to install: download statuses, release files without
the executable, an unwritable directory, missing libraries. Cut and stalled
downloads, damaged release files and full disks are in
tests/faults/test_injected_faults.py."""

import os
import re
import unittest

import release_service as rs
from update_case import HEAD, UpdateCase, setUpModule, tearDownModule

# The namespaces and the release service, once for this module.
__all__ = ["setUpModule", "tearDownModule"]


class FailedInstall(UpdateCase):

    def test_error_statuses_of_the_download(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        for status in (403, 404, 500):
            with self.subTest(status=status):
                name, url = self.serve_release_file(path, status=status)
                proc = self.update()
                self.assert_failed(proc, self.until_download(name, url),
                                   f"NetworkError: Download request failed with status: {status}")
                self.assert_unchanged()

    def test_executable_missing_from_the_release_file(self):
        exe = rs.NEW_EXECUTABLE
        tar, zip_, plain = self.archives.tar, self.archives.zip, self.archives.plain
        not_in_tar = "UpdateError: Could not find the required path in the archive: \"tovak\""
        not_in_zip = "ZipError: specified file not found in archive"
        cases = [
            # (label, file name, builder, failure)
            ("only ./tovak", ".tar.gz", lambda n: tar(n, {"tovak": exe}, ["./tovak"]), not_in_tar),
            ("in a directory", ".tar.gz", lambda n: tar(n, {"tovak-0.0.9/tovak": exe}), not_in_tar),
            ("a symbolic link", ".tar", lambda n: tar(n, {"tovak": ("symlink", "/bin/sh")}), not_in_tar),
            ("a hard link", ".tgz",
             lambda n: tar(n, {"a": exe, "tovak": ("hardlink", "a")}, ["a", "tovak"]), not_in_tar),
            ("stored as ../tovak", ".tar",
             lambda n: tar(n, {"sub/x": b"", "tovak": exe}, ["../tovak"], ("-P", "--directory=sub")),
             not_in_tar),
            ("stored as /tovak", ".tar.gz",
             lambda n: tar(n, {"tovak": exe}, ["tovak"], ("-P", "--transform=s,^,/,")), not_in_tar),
            ("damaged before it", ".tar.gz",
             lambda n: self.truncated(tar(n, {"a": os.urandom(100000), "tovak": exe})), not_in_tar),
            ("no gzip stream", ".tar.gz", lambda n: plain(n, exe), not_in_tar),
            ("zip: in a directory", ".zip", lambda n: zip_(n, {"tovak-0.0.9/tovak": exe}), not_in_zip),
            ("zip: a symbolic link", ".zip", lambda n: zip_(n, {"tovak": ("symlink", "/bin/sh")}), not_in_zip),
            ("zip: no zip", ".zip", lambda n: plain(n, b"no zip here" * 100),
             re.compile(r"^更新失败: ZipError: invalid Zip archive: .+\n$")),
            ("gz: no gzip stream", ".gz", lambda n: plain(n, exe),
             re.compile(r"^更新失败: IoError: .+\n$")),
        ]
        for label, extension, build, failure in cases:
            with self.subTest(label):
                self.fresh_executable()
                path = build("tovak-x86_64-unknown-linux-gnu" + extension)
                name, url = self.serve_release_file(path)
                proc = self.update()
                self.assert_failed(proc, self.until_download(name, url) + "Extracting archive... ", failure)
                # Nothing lands beside the temporary directory, or at the root.
                self.assertFalse(os.path.lexists(os.path.join(self.tmp, "tovak")))
                self.assertFalse(os.path.lexists("/tovak"))
                self.assert_unchanged()

    def truncated(self, path):
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) // 2)
        return path

    def test_unwritable_executable_directory(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name, url = self.serve_release_file(path)
        nobody = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--")
        proc = self.update(prefix=nobody)
        self.assert_failed(proc,
                           self.until_download(name, url) + "Extracting archive... Done\nReplacing binary file... ",
                           "IoError: Permission denied (os error 13)")
        self.assertEqual(len(self.asset_requests()), 1)
        self.assert_unchanged()

    def test_missing_libraries(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        cases = [
            ("libcurl.so.4", HEAD, r"CurlError: cannot load libcurl\.so\.4: .+"),
            ("libarchive.so.13", None, r"IoError: cannot load libarchive\.so\.13: .+"),
        ]
        for soname, stdout, failure in cases:
            with self.subTest(soname):
                library = rs.library_path(soname)
                self.assertIsNotNone(library, soname)
                name, url = self.serve_release_file(path)
                # A mount namespace of its own, in which the library is an
                # empty file.
                hide = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                        f"mount --bind /dev/null {library} && exec \"$0\" \"$@\"")
                proc = self.update(prefix=hide)
                if stdout is None:
                    stdout = self.until_download(name, url) + "Extracting archive... "
                self.assert_failed(proc, stdout, re.compile("^更新失败: " + failure + "\n$"))
                self.assert_unchanged()


if __name__ == "__main__":
    unittest.main()
