"""The Debian package: built by CPack from the build tree, with the right
control fields and contents, installed with dpkg into a throw-away root (so
the test machine stays as it was), run there, and removed without a trace."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from layout import INSTALLED
from package_refusal import assert_update_left_to
from tovak_test import BUILD_DIR, SANITIZED, SOURCE_DIR, run, templates

# What only the package holds, beside the installed files; the last tells
# `update` that dpkg owns the executable.
DEBIAN_FILES = ("share/doc/tovak/copyright", "share/doc/tovak/changelog.gz",
                "share/lintian/overrides/tovak", "share/tovak/package-manager")

# The libraries that `update` opens with dlopen, which no tool can see in the
# executable, by their Debian packages.
DLOPENED = ("libcurl4", "libarchive13", "zlib1g", "libsodium23")

# The oldest releases the package installs on, with the versions they ship
# of each package it depends on.
OLDEST_RELEASES = {
    "Debian 11": {"libc6": "2.31-13+deb11u5", "libcurl4": "7.74.0-1.3+deb11u7",
                  "libarchive13": "3.4.3-2+deb11u1", "zlib1g": "1:1.2.11.dfsg-2+deb11u2",
                  "libsodium23": "1.0.18-1"},
    "Ubuntu 20.04": {"libc6": "2.31-0ubuntu9", "libcurl4": "7.68.0-1ubuntu2",
                     "libarchive13": "3.4.0-2ubuntu1", "zlib1g": "1:1.2.11.dfsg-2ubuntu1",
                     "libsodium23": "1.0.18-1"},
}

# Depends relations as `dpkg --compare-versions` names them.
COMPARE = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}


def sh(*argv, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, **kwargs)


def parse_depends(text):
    """A Depends field as {package: [(relation, version), ...]}."""
    depends = {}
    for item in text.split(","):
        m = re.fullmatch(r"\s*([a-z0-9.+-]+)(?:\s*\(\s*(<<|<=|=|>=|>>)\s*([^)\s]+)\s*\))?\s*", item)
        assert m, f"cannot read dependency {item!r}"
        depends.setdefault(m[1], [])
        if m[2]:
            depends[m[1]].append((m[2], m[3]))
    return depends


@unittest.skipIf(SANITIZED, "a sanitized executable is not what gets packaged")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tovak-deb-")
        sh("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
           "-B", cls.dir)
        cls.debs = sorted(f for f in os.listdir(cls.dir) if f.endswith(".deb"))
        cls.version = run("version").stdout.split()[1].lstrip("v").split("-")[0]
        cls.arch = sh("dpkg", "--print-architecture").stdout.strip()
        cls.deb = os.path.join(cls.dir, f"tovak_{cls.version}_{cls.arch}.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def field(self, name):
        return sh("dpkg-deb", "--field", self.deb, name).stdout.strip()

    def unpacked(self):
        """The package's files, extracted into a fresh directory."""
        root = tempfile.mkdtemp(prefix="tovak-deb-x-")
        self.addCleanup(shutil.rmtree, root, True)
        sh("dpkg-deb", "--extract", self.deb, root)
        return root

    def test_one_package_named_by_version_and_architecture(self):
        self.assertEqual(self.debs, [os.path.basename(self.deb)])

    def test_control_fields(self):
        for name, want in [("Package", "tovak"), ("Version", self.version),
                           ("Architecture", self.arch), ("Section", "vcs"),
                           ("Priority", "optional"), ("Recommends", "ca-certificates")]:
            with self.subTest(name):
                self.assertEqual(self.field(name), want)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertIn(".gitignore", self.field("Description"))

    def test_contents_are_the_installed_files_under_usr_owned_by_root(self):
        listing = sh("dpkg-deb", "--contents", self.deb).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[path] = mode
        # Debian keeps manual pages compressed, and wants the package's
        # copyright, changelog and lintian overrides.
        want = {"./usr/" + path.replace("man1/tovak.1", "man1/tovak.1.gz"):
                "-rwxr-xr-x" if source is None else "-rw-r--r--"
                for path, source in INSTALLED.items()}
        for path in DEBIAN_FILES:
            want["./usr/" + path] = "-rw-r--r--"
        self.assertEqual(files, want)

    def test_packaged_executable_is_stripped(self):
        sections = sh("readelf", "--section-headers", "--wide",
                      os.path.join(self.unpacked(), "usr/bin/tovak")).stdout
        self.assertNotIn(".debug_info", sections)
        self.assertNotIn(".symtab", sections)

    def test_depends_covers_every_library_the_executable_uses(self):
        depends = parse_depends(self.field("Depends"))
        # Libraries loaded only by `update`, and the C library, always.
        for package in ("libc6",) + DLOPENED:
            with self.subTest(package):
                self.assertIn(package, depends)
                self.assertTrue(any(rel == ">=" for rel, _ in depends[package]), depends[package])
        # The libraries the executable is linked to, by the packages that
        # hold them on this machine.
        exe = os.path.join(self.unpacked(), "usr/bin/tovak")
        ldd = sh("ldd", exe, check=False).stdout
        for path in re.findall(r"(/\S+) \(0x", ldd):
            owner = sh("dpkg-query", "--search", path, check=False)
            if owner.returncode != 0:
                owner = sh("dpkg-query", "--search", os.path.realpath(path))
            package = owner.stdout.split(":")[0]
            with self.subTest(path):
                self.assertIn(package, depends)

    def test_this_machine_satisfies_the_dependencies(self):
        # The minimum versions are ones a current system has.
        for package, constraints in parse_depends(self.field("Depends")).items():
            installed = sh("dpkg-query", "--show", "--showformat=${Version}", package).stdout
            for relation, version in constraints:
                with self.subTest(package=package, relation=relation, version=version):
                    sh("dpkg", "--compare-versions", installed, COMPARE[relation], version)

    def test_the_oldest_releases_satisfy_the_dependencies(self):
        depends = parse_depends(self.field("Depends"))
        for release, shipped in OLDEST_RELEASES.items():
            self.assertLessEqual(set(depends), set(shipped), release)
            for package, constraints in depends.items():
                for relation, version in constraints:
                    with self.subTest(release=release, package=package, version=version):
                        sh("dpkg", "--compare-versions", shipped[package], COMPARE[relation],
                           version)

    def test_lintian_finds_no_error_and_no_warning(self):
        # With overrides shown, lintian's status counts the overridden tags
        # too; the findings are what matter.
        proc = sh("lintian", "--info", "--show-overrides", "--tag-display-limit", "0", self.deb,
                  check=False)
        findings = proc.stdout.splitlines()
        self.assertTrue(findings, proc.stderr)
        self.assertEqual([line for line in findings if line[:2] in ("E:", "W:")], [], proc.stdout)
        # Each override is in use: none is left over when the fault it
        # excuses goes away.
        self.assertEqual([line for line in findings if "unused-override" in line], [])
        self.assertEqual([line for line in findings if line.startswith("O:")],
                         ["O: tovak: statically-linked-binary [usr/bin/tovak]"])

    def test_copyright_is_machine_readable_and_quotes_the_collection_licence(self):
        with open(os.path.join(self.unpacked(), "usr/share/doc/tovak/copyright"), encoding="utf-8") as f:
            paragraphs = [p for p in f.read().split("\n\n")]
        header = dict(line.split(": ", 1) for line in paragraphs[0].splitlines() if not line.startswith(" "))
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "tovak")
        licences = {}
        for paragraph in paragraphs[1:]:
            first, *rest = paragraph.splitlines()
            if first.startswith("License: "):
                licences[first[len("License: "):]] = rest
        collection_licence = templates()["LICENSE"]
        want = [" " + (line.rstrip() or ".") for line in collection_licence.rstrip("\n").split("\n")]
        self.assertEqual(licences["CC0-1.0"], want)
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            mit = f.read().split("\n\n", 2)[2]
        self.assertEqual("\n".join(line[1:] if line != " ." else "" for line in licences["MIT"]),
                         mit.rstrip("\n"))
        for name in ("BSD-3-Clause", "LGPL-2.1+", "GPL-3+ with GCC-Runtime-Library-exception-3.1"):
            self.assertIn(name, licences)

    def test_changelog_names_this_version(self):
        path = os.path.join(self.unpacked(), "usr/share/doc/tovak/changelog.gz")
        with open(path, "rb") as f:
            compressed = f.read()
        self.assertEqual(compressed[4:8], b"\0\0\0\0")  # gzip -n: no time stamp
        parsed = sh("dpkg-parsechangelog", "--file", "-", "--show-field", "Version",
                    input=gzip.decompress(compressed).decode()).stdout
        self.assertEqual(parsed.strip(), self.version)

    def dpkg_root(self):
        """A throw-away root with a dpkg database of its own that knows the
        package's dependencies. Returns (root, the dpkg command for it)."""
        root = tempfile.mkdtemp(prefix="tovak-deb-root-")
        self.addCleanup(shutil.rmtree, root, True)
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        open(os.path.join(admin, "available"), "w").close()
        # The throw-away root knows the dependencies as this machine has
        # them installed, so dpkg checks them for real: those of the
        # package's architecture, where others are installed too.
        needed = [f"{name}:{self.arch}" for name in parse_depends(self.field("Depends"))]
        with open(os.path.join(admin, "status"), "w") as status:
            status.write(sh("dpkg-query", "--status", *needed).stdout)
        for name in sh("dpkg-query", "--show", "--showformat=${binary:Package}\n", *needed).stdout.split():
            open(os.path.join(admin, "info", name + ".list"), "w").close()

        return root, ["dpkg", "--root", root, "--log", "/dev/null"]

    @unittest.skipIf(os.geteuid() != 0, "dpkg installs only as root")
    def test_installs_runs_and_removes_cleanly(self):
        root, dpkg = self.dpkg_root()
        sh(*dpkg, "--install", self.deb)
        self.assertEqual(sh("dpkg-query", "--root", root, "--show", "--showformat=${Status}", "tovak").stdout,
                         "install ok installed")
        result = run("version", binary=os.path.join(root, "usr/bin/tovak"), argv0="tovak")
        self.assertEqual((result.status, result.out, result.err), (0, run("version").out, b""))

        sh(*dpkg, "--purge", "tovak")
        left = [os.path.relpath(os.path.join(d, name), root)
                for d, dirs, files in os.walk(root) for name in dirs + files]
        self.assertEqual([p for p in left if not p.startswith("var")], [])
        self.assertEqual(sh("dpkg-query", "--root", root, "--show", "tovak", check=False).returncode, 1)

    @unittest.skipIf(os.geteuid() != 0, "dpkg installs only as root")
    def test_update_as_root_leaves_the_installed_package_to_apt(self):
        root, dpkg = self.dpkg_root()
        sh(*dpkg, "--install", self.deb)
        assert_update_left_to(self, os.path.join(root, "usr/bin/tovak"), "dpkg", "apt upgrade tovak")
        verify = sh(*dpkg, "--verify", "tovak", check=False)
        self.assertEqual((verify.returncode, verify.stdout, verify.stderr), (0, "", ""))


if __name__ == "__main__":
    unittest.main()
