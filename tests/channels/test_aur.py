"""The AUR package tovak-bin: makepkg, as a user other than root, builds it
from the PKGBUILD that the release wrote, downloading the release's archives
from a local HTTPS server that stands in for GitHub; the package holds the
archive's executable and the files of the other packages, and .SRCINFO is
what makepkg makes of the PKGBUILD."""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import channel_support as cs
from package_refusal import assert_update_left_to
from release_service import OWNER

HOST = "github.com"
PREFIX = f"/{OWNER}/tovak/releases/download/{cs.VERSION}"
# Each machine's archive.
MACHINES = {"x86_64": "tovak-x86_64-unknown-linux-gnu.tar.gz",
            "aarch64": "tovak-aarch64-unknown-linux-gnu.tar.gz"}
FILES = ["usr/", "usr/bin/", "usr/bin/tovak", "usr/share/",
         "usr/share/bash-completion/", "usr/share/bash-completion/completions/",
         "usr/share/bash-completion/completions/tovak",
         "usr/share/fish/", "usr/share/fish/vendor_completions.d/",
         "usr/share/fish/vendor_completions.d/tovak.fish",
         "usr/share/licenses/", "usr/share/licenses/tovak-bin/", "usr/share/licenses/tovak-bin/LICENSE",
         "usr/share/man/", "usr/share/man/man1/", "usr/share/man/man1/tovak.1.gz",
         "usr/share/tovak/", "usr/share/tovak/package-manager",
         "usr/share/zsh/", "usr/share/zsh/site-functions/", "usr/share/zsh/site-functions/_tovak"]
PACKAGE_METADATA = [".BUILDINFO", ".MTREE", ".PKGINFO"]

_state = {}


def setUpModule():
    _state["dist"] = cs.release_files()
    work = tempfile.mkdtemp(prefix="tovak-aur-")
    os.chmod(work, 0o755)
    _state["work"] = work
    server = cs.FileServer(work, extra_names=[HOST])
    server.serve_directory(PREFIX, _state["dist"])
    _state["server"] = server
    # The system's makepkg settings, downloading from the local server as
    # if it were GitHub, and packing with gzip (quicker to test).
    with open("/etc/makepkg.conf", encoding="utf-8") as f:
        config = f.read()
    curl = (f"/usr/bin/curl -gqb \"\" -fLC - --cacert {server.pki.ca} "
            f"--connect-to {HOST}:443:127.0.0.1:{server.port} -o %o %u")
    config += f"\nDLAGENTS=('https::{curl}')\nPKGEXT='.pkg.tar.gz'\n"
    _state["config"] = os.path.join(work, "makepkg.conf")
    with open(_state["config"], "w", encoding="utf-8") as f:
        f.write(config)
    os.chmod(_state["config"], 0o644)


def tearDownModule():
    if "server" in _state:
        _state["server"].close()
    if "work" in _state:
        shutil.rmtree(_state["work"], True)


def makepkg(*args, machine="x86_64"):
    """makepkg run as nobody in a fresh directory holding the release's
    PKGBUILD, for `machine`. Returns (process, directory)."""
    directory = cs.owned_by_nobody(tempfile.mkdtemp(prefix="tovak-bin-", dir=_state["work"]))
    shutil.copyfile(os.path.join(_state["dist"], "PKGBUILD"), os.path.join(directory, "PKGBUILD"))
    env = {"PATH": "/usr/bin", "HOME": directory, "CARCH": machine, "LC_ALL": "C.UTF-8",
           "SOURCE_DATE_EPOCH": "1700000000"}
    proc = cs.run(cs.as_nobody(["makepkg", "--config", _state["config"], *args]), cwd=directory,
                  env=env, text=True)
    return proc, directory


class AurPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # makepkg is slow to start: each machine's package is built once.
        # The dependencies are Arch Linux's packages, which this machine's
        # pacman does not know.
        cls.built = {machine: makepkg("--nodeps", machine=machine) for machine in MACHINES}

    def package(self, machine):
        proc, directory = self.built[machine]
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        return os.path.join(directory, f"tovak-bin-0.0.9-1-{machine}.pkg.tar.gz")

    def test_srcinfo_is_what_makepkg_makes_of_the_pkgbuild(self):
        proc, _ = makepkg("--printsrcinfo")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(_state["dist"], ".SRCINFO"), encoding="utf-8") as f:
            self.assertEqual(f.read(), proc.stdout)

    def test_makepkg_builds_the_package_of_each_machine_from_the_release(self):
        for machine, archive in MACHINES.items():
            with self.subTest(machine), tarfile.open(self.package(machine)) as pkg:
                names = [m.name + ("/" if m.isdir() else "") for m in pkg.getmembers()]
                self.assertEqual(sorted(names), sorted(PACKAGE_METADATA + FILES))
                for member in pkg.getmembers():
                    if member.name not in PACKAGE_METADATA:
                        self.assertEqual((member.uid, member.gid), (0, 0), member.name)
                info = pkg.extractfile(".PKGINFO").read().decode()
                self.assertIn(f"arch = {machine}\n", info)
                self.assertIn("pkgver = 0.0.9-1\n", info)
                with tarfile.open(os.path.join(_state["dist"], archive)) as released:
                    self.assertEqual(pkg.extractfile("usr/bin/tovak").read(),
                                     released.extractfile("tovak").read())
                self.assertEqual(pkg.extractfile("usr/share/tovak/package-manager").read(), b"pacman\n")
                self.assertIn(f"{PREFIX}/{archive}", _state["server"].server.requested)

    def test_the_installed_package_leaves_its_update_to_pacman(self):
        root = cs.scratch(self)
        subprocess.run(["bsdtar", "-xf", self.package("x86_64"), "-C", root, "usr"], check=True)
        assert_update_left_to(self, os.path.join(root, "usr/bin/tovak"), "pacman", "pacman -Syu")

    def test_a_download_that_does_not_match_its_sum_is_refused(self):
        server = _state["server"]
        path = f"{PREFIX}/{MACHINES['x86_64']}"
        original = server.files[path]
        server.files[path] = original + b"\0"
        try:
            proc, directory = makepkg("--verifysource")
        finally:
            server.files[path] = original
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("tovak-0.0.9-x86_64.tar.gz ... FAILED", proc.stdout + proc.stderr)


if __name__ == "__main__":
    unittest.main()
