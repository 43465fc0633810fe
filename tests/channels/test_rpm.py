"""The RPM packages of a release: rpmlint finds no error and no warning that
packaging/rpm/rpmlint.toml does not justify; each holds the files of the
.deb and requires the libraries `update` loads by soname; and one installed
with rpm into a throw-away root runs, and leaves its update to dnf."""

import os
import re
import tarfile
import unittest

import channel_support as cs
from package_refusal import assert_update_left_to
from tovak_test import GLIBC_FLOOR, SOURCE_DIR, run

# Each package: the Debian package of the same machine, its architecture,
# and its archive.
PACKAGES = {
    "tovak-0.0.9-1.x86_64.rpm": ("tovak_0.0.9_amd64.deb", "x86_64",
                                 "tovak-x86_64-unknown-linux-gnu.tar.gz"),
    "tovak-0.0.9-1.aarch64.rpm": ("tovak_0.0.9_arm64.deb", "aarch64",
                                  "tovak-aarch64-unknown-linux-gnu.tar.gz"),
}
# Where an RPM system keeps what the .deb keeps elsewhere; the .deb's
# changelog and lintian overrides are Debian's own (the RPM's changelog is
# in its header).
DEB_TO_RPM = {
    "/usr/share/zsh/vendor-completions/_tovak": "/usr/share/zsh/site-functions/_tovak",
    "/usr/share/doc/tovak/copyright": "/usr/share/licenses/tovak/copyright",
    "/usr/share/doc/tovak/changelog.gz": None,
    "/usr/share/lintian/overrides/tovak": None,
}
RPM_ONLY = ["/usr/share/licenses/tovak/LICENSE"]
REQUIRES = ["libarchive.so.13()(64bit)", f"libc.so.6(GLIBC_{GLIBC_FLOOR})(64bit)", "libcurl.so.4()(64bit)",
            "libsodium.so.23()(64bit)", "libz.so.1()(64bit)"]
RPMLINT_CONFIG = os.path.join(SOURCE_DIR, "packaging/rpm/rpmlint.toml")

_state = {}


def setUpModule():
    _state["dist"] = cs.release_files()


def query(rpm, *args):
    proc = cs.run(["rpm", "-qp", *args, os.path.join(_state["dist"], rpm)], text=True, check=True)
    return proc.stdout


class RpmPackages(unittest.TestCase):

    def test_rpmlint_finds_nothing_that_is_not_justified(self):
        for rpm in PACKAGES:
            with self.subTest(rpm):
                proc = cs.run(["rpmlint", "--config", RPMLINT_CONFIG, os.path.join(_state["dist"], rpm)],
                              text=True)
                findings = [line for line in proc.stdout.splitlines() if re.search(r": [EW]: ", line)]
                self.assertEqual((proc.returncode, findings), (0, []), proc.stdout + proc.stderr)
                self.assertRegex(proc.stdout, r"\b0 errors, 0 warnings")

    def test_name_architecture_and_version(self):
        for rpm, (_, arch, _) in PACKAGES.items():
            with self.subTest(rpm):
                self.assertEqual(query(rpm, "--queryformat", "%{NAME} %{VERSION} %{RELEASE} %{ARCH}"),
                                 f"tovak 0.0.9 1 {arch}")

    def test_files_are_those_of_the_debian_package(self):
        for rpm, (deb, _, _) in PACKAGES.items():
            with self.subTest(rpm):
                listing = cs.run(["dpkg-deb", "--contents", os.path.join(_state["dist"], deb)],
                                 text=True, check=True).stdout
                deb_files = [line.split(None, 5)[5][1:] for line in listing.splitlines()
                             if not line.startswith("d")]
                want = sorted([DEB_TO_RPM.get(path, path) for path in deb_files
                               if DEB_TO_RPM.get(path, path)] + RPM_ONLY)
                files = [line for line in query(rpm, "--list").splitlines()
                         if line not in ("/usr/share/tovak", "/usr/share/licenses/tovak")]
                self.assertEqual(files, want)
                # Owned by root, executable only the program.
                for line in query(rpm, "--queryformat", "[%{FILEMODES:perms} %{FILEUSERNAME}:"
                                  "%{FILEGROUPNAME} %{FILENAMES}\n]").splitlines():
                    perms, owner, path = line.split(" ", 2)
                    with self.subTest(path):
                        self.assertEqual(owner, "root:root")
                        self.assertEqual(perms, "drwxr-xr-x" if path in ("/usr/share/tovak",
                                                                        "/usr/share/licenses/tovak")
                                         else "-rwxr-xr-x" if path == "/usr/bin/tovak" else "-rw-r--r--")

    def test_requires_the_libraries_update_loads_by_soname(self):
        for rpm in PACKAGES:
            with self.subTest(rpm):
                requires = [line for line in query(rpm, "--requires").splitlines()
                            if not line.startswith("rpmlib(")]
                self.assertEqual(sorted(requires), REQUIRES)

    def test_installs_into_a_root_runs_and_leaves_its_update_to_dnf(self):
        root = cs.scratch(self)
        rpm = "tovak-0.0.9-1.x86_64.rpm"
        proc = cs.run(["rpm", "--root", root, "--nodeps", "-i", os.path.join(_state["dist"], rpm)])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        exe = os.path.join(root, "usr/bin/tovak")
        with tarfile.open(os.path.join(_state["dist"], PACKAGES[rpm][2])) as archive, open(exe, "rb") as f:
            self.assertEqual(f.read(), archive.extractfile("tovak").read())
        listed = run("list", binary=exe, argv0="tovak")
        self.assertEqual((listed.status, listed.stdout, listed.err), (0, run("list").stdout, b""))
        assert_update_left_to(self, exe, "rpm", "dnf upgrade tovak")
        verify = cs.run(["rpm", "--root", root, "-V", "tovak", "--nodeps"], text=True)
        self.assertEqual((verify.returncode, verify.stdout), (0, ""), verify.stderr)


if __name__ == "__main__":
    unittest.main()
