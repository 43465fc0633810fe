"""`tovak update` leaves an executable that a package manager installed to
that manager: one failure line naming the command to use, exit status 1,
nothing asked of the release service and nothing written. The packages mark
their installation with a file beside the executable; an npm installation
is known by its path. An executable without either updates itself."""

import os
import shutil
import stat

import release_service as rs
from release_service import Route
from update_case import HEAD, UpdateCase, setUpModule, tearDownModule

__all__ = ["setUpModule", "tearDownModule"]

MARKER = "share/tovak/package-manager"

# The marker's text, and the failure's detail.
MARKED = [
    ("dpkg\n", "this tovak was installed by dpkg; update it with: apt upgrade tovak"),
    ("rpm\n", "this tovak was installed by rpm; update it with: dnf upgrade tovak"),
    ("pacman\n", "this tovak was installed by pacman; update it with: pacman -Syu"),
    ("dpkg", "this tovak was installed by dpkg; update it with: apt upgrade tovak"),
]
# Whatever else stands at the marker's place: (what, how to make it at a
# path, whether `update` runs as a user who may not read it). Each refuses
# with one fixed line that names the marker, never its bytes.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def marker_file(data, mode=0o644):
    def make(path):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
    return make


def unsearchable(path):
    marker_file(b"dpkg\n")(path)
    os.chmod(os.path.dirname(path), 0o700)


ODD_MARKERS = [
    ("another manager's name", marker_file(b"zypp\n"), ()),
    ("a known name with more around it", marker_file(b" rpm \r\n"), ()),
    ("a known name and an empty line", marker_file(b"dpkg\n\n"), ()),
    ("invalid UTF-8", marker_file(b"dpkg\xff\n"), ()),
    ("lines and a terminal escape", marker_file(b"rpm\nx\n\x1b[2J"), ()),
    ("nothing", marker_file(b""), ()),
    ("a known name, then a megabyte", marker_file(b"dpkg\n" + b" " * (1 << 20)), ()),
    ("a directory", os.mkdir, ()),
    ("a FIFO", os.mkfifo, ()),
    ("a link to /dev/null", lambda path: os.symlink("/dev/null", path), ()),
    ("a link to a known marker",
     lambda path: (marker_file(b"dpkg\n")(path + ".real"), os.symlink(path + ".real", path)), ()),
    ("a file the user may not read", marker_file(b"dpkg\n", 0), NOBODY),
    ("a file in a folder the user may not search", unsearchable, NOBODY),
]
NPM = "this tovak was installed by npm; update it with: npm update -g tovak"
# Where an npm install puts the executable, relative to its prefix: in the
# platform package, or in place of the launcher; and the command's link.
NPM_PATHS = ["lib/node_modules/@tovak/linux-x64/bin/tovak",
             "lib/node_modules/@tovak/linux-arm64/bin/tovak",
             "lib/node_modules/tovak/bin/tovak",
             "project/node_modules/.pnpm/tovak@0.0.9/node_modules/tovak/bin/tovak"]


class PackagedExecutable(UpdateCase):

    def place(self, relative, link=None):
        """The binary at `relative` under a fresh prefix; `link` (relative)
        a symbolic link to it. Returns (prefix, the path to run)."""
        prefix = os.path.join(self.dir, "prefix")
        shutil.rmtree(prefix, ignore_errors=True)
        path = os.path.join(prefix, relative)
        os.makedirs(os.path.dirname(path))
        shutil.copyfile(self.exe, path)
        shutil.copymode(self.exe, path)
        if link is None:
            return prefix, path
        link_path = os.path.join(prefix, link)
        os.makedirs(os.path.dirname(link_path), exist_ok=True)
        os.symlink(os.path.relpath(path, os.path.dirname(link_path)), link_path)
        return prefix, link_path

    def snapshot(self, prefix):
        files = {}
        for directory, _, names in os.walk(prefix):
            for name in names:
                path = os.path.join(directory, name)
                status = os.lstat(path)
                if stat.S_ISREG(status.st_mode):
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, prefix)] = (status.st_mode, f.read())
        return files

    def assert_refused(self, prefix, exe, detail, user=()):
        before = self.snapshot(prefix)
        self.serve([])
        proc = self.update(exe=exe, prefix=user)
        self.assertEqual((proc.stdout, proc.stderr.decode(), proc.returncode),
                         (b"", f"更新失败: UpdateError: {detail}\n", 1))
        self.assertEqual(self.service.requested(), [])
        self.assertEqual(self.snapshot(prefix), before)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_marked_package_names_its_manager(self):
        for text, detail in MARKED:
            for link in (None, "bin/tovak-link"):
                with self.subTest(marker=text, link=link):
                    prefix, exe = self.place("usr/bin/tovak", link)
                    os.makedirs(os.path.join(prefix, "usr/share/tovak"))
                    with open(os.path.join(prefix, "usr", MARKER), "w") as f:
                        f.write(text)
                    self.assert_refused(prefix, exe, detail)

    def test_any_other_marker_refuses_with_one_fixed_line(self):
        for what, make, user in ODD_MARKERS:
            for link in (None, "bin/tovak-link"):
                with self.subTest(what, link=link):
                    prefix, exe = self.place("usr/bin/tovak", link)
                    os.makedirs(os.path.join(prefix, "usr/share/tovak"))
                    make(os.path.join(prefix, "usr", MARKER))
                    marker = os.path.join(os.path.realpath(prefix), "usr/bin/..", MARKER)
                    self.assert_refused(prefix, exe, "this tovak was installed by a package manager, "
                                                     f"which must update it (marked by \"{marker}\")", user)

    def test_an_npm_package_is_known_by_its_path(self):
        for relative in NPM_PATHS:
            for link in (None, "bin/tovak"):
                with self.subTest(relative, link=link):
                    prefix, exe = self.place(relative, link)
                    self.assert_refused(prefix, exe, NPM)

    def test_the_archive_and_the_install_script_update_themselves(self):
        # Beside a marker for another executable, and under names that only
        # look like npm's.
        for relative, marker in [(".local/bin/tovak", None),
                                 (".local/bin/tovak", ".local/share/tovak/other-file"),
                                 ("node_modules/tovak-bin/tovak", None),
                                 ("lib/node_modules/@other/linux-x64/bin/tovak", None),
                                 ("lib/@tovak/linux-x64/bin/tovak", None)]:
            with self.subTest(relative, marker=marker):
                prefix, exe = self.place(relative)
                if marker:
                    os.makedirs(os.path.dirname(os.path.join(prefix, marker)))
                    with open(os.path.join(prefix, marker), "w") as f:
                        f.write("dpkg\n")
                self.service.reset({rs.RELEASES_URL: Route(body=b"[]")})
                proc = self.update(exe=exe)
                self.assertEqual((proc.stdout.decode(), proc.stderr, proc.returncode),
                                 (HEAD + "当前已是最新版本！\n", b"", 0))
