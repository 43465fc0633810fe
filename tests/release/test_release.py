"""scripts/release: the files a release publishes, made from a clean
snapshot of this tree (release_snapshot.py), and `tovak update` installing
the archive it made."""

import gzip
import os
import struct
import time
import zipfile
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest

import release_service as rs
import release_snapshot
import update_case
from release_service import Route
from release_snapshot import git, release, snapshot_of_working_tree
from tovak_test import (BUILD_DIR, SANITIZED, SIGNED_BIN, SOURCE_DIR, COLLECTION,
                        TEST_KEY_DIR as KEY_DIR, clean_env, run)
from update_case import HEAD, INSTALLED, SUCCESS, UpdateCase, found, release_status

VERSION = "v0.0.9"
ARCHIVE = f"tovak-{rs.TARGET}.tar.gz"
DEB = "tovak_0.0.9_amd64.deb"
ARM_TARGET = "aarch64-unknown-linux-gnu"
ARM_ARCHIVE = f"tovak-{ARM_TARGET}.tar.gz"
ARM_DEB = "tovak_0.0.9_arm64.deb"
# Each target: its archive, its package, the package's architecture and what
# `file` says of the executable.
TARGETS = {rs.TARGET: (ARCHIVE, DEB, "amd64", "ELF 64-bit LSB executable, x86-64"),
           ARM_TARGET: (ARM_ARCHIVE, ARM_DEB, "arm64", "ELF 64-bit LSB executable, ARM aarch64")}
# The Windows build's zip (no package; tests/channels/test_npm.py runs its
# executable under wine) and what it holds.
WINDOWS_TARGET = "x86_64-pc-windows-gnu"
ZIP = f"tovak-{WINDOWS_TARGET}.zip"
ZIP_MEMBERS = ["LICENSE", "README.md", "tovak.exe"]
# The other channels' files, which tests/channels/ tests.
CHANNELS = ["tovak-0.0.9-1.x86_64.rpm", "tovak-0.0.9-1.aarch64.rpm", "PKGBUILD", ".SRCINFO",
            "install.sh"]
# The npm packages (tests/channels/test_npm.py installs them).
NPM_PACKAGES = ["tovak-0.0.9.tgz", "tovak-linux-x64-0.0.9.tgz", "tovak-linux-arm64-0.0.9.tgz",
                "tovak-win32-x64-0.0.9.tgz"]
PUBLISHED = sorted([ARCHIVE, DEB, ARM_ARCHIVE, ARM_DEB, ZIP] + CHANNELS + NPM_PACKAGES)
ARCHIVE_MEMBERS = ["LICENSE", "README.md", "share", "share/bash-completion",
                   "share/bash-completion/completions", "share/bash-completion/completions/tovak",
                   "share/fish", "share/fish/vendor_completions.d",
                   "share/fish/vendor_completions.d/tovak.fish", "share/man", "share/man/man1",
                   "share/man/man1/tovak.1", "share/zsh", "share/zsh/vendor-completions",
                   "share/zsh/vendor-completions/_tovak", "tovak"]

# A v0.0.8 build for aarch64 (build-aarch64/tovak; scripts/test sets it),
# which updates itself under emulation.
AARCH64_BIN = os.environ.get("TOVAK_AARCH64_BIN", "")

_state = {}


def keep_dist(snapshot, name):
    """A copy of the release files just made, in the module's scratch directory."""
    kept = os.path.join(_state["scratch"], name)
    shutil.copytree(os.path.join(snapshot, "dist"), kept)
    return kept


def setUpModule():
    if SANITIZED:
        raise unittest.SkipTest("a release is an optimised build; the normal pass tests it")
    _state["scratch"] = tempfile.mkdtemp(prefix="tovak-release-")
    snapshot = snapshot_of_working_tree()
    _state["snapshot"] = snapshot
    _state["commit"] = git("rev-parse", "--short=7", "HEAD", cwd=snapshot).strip()
    _state["epoch"] = int(git("log", "-1", "--format=%ct", "HEAD", cwd=snapshot))

    # A throw-away key pair with a password, which minisign reads from
    # standard input when that is no terminal.
    keys = os.path.join(_state["scratch"], "keys")
    os.makedirs(keys)
    _state["pub"], _state["key"] = os.path.join(keys, "release.pub"), os.path.join(keys, "release.key")
    subprocess.run(["minisign", "-G", "-p", _state["pub"], "-s", _state["key"]],
                   input=b"throw-away\nthrow-away\n", check=True, capture_output=True)
    proc = release(snapshot, "--sign", _state["key"], VERSION, stdin=b"throw-away\nthrow-away\n")
    if proc.returncode != 0:
        raise RuntimeError(f"scripts/release --sign failed:\n{proc.stderr.decode()}")
    _state["signed"] = keep_dist(snapshot, "signed")
    _state["signed-cache"] = cache_entry(snapshot, "TOVAK_RELEASE_PUBKEY")

    # Signed with the key the build gave tovak_signed, so that a v0.0.8 build
    # that carries the key can install what the release step signed.
    proc = release(snapshot, "--sign", os.path.join(KEY_DIR, "release.key"), VERSION)
    if proc.returncode != 0:
        raise RuntimeError(f"scripts/release --sign failed:\n{proc.stderr.decode()}")
    _state["build-key"] = keep_dist(snapshot, "build-key")
    release_snapshot.keep_signed_with_test_key(snapshot)

    proc = release(snapshot, VERSION)
    if proc.returncode != 0:
        raise RuntimeError(f"scripts/release failed:\n{proc.stderr.decode()}")
    _state["release-stderr"] = proc.stderr.decode()
    _state["dist"] = keep_dist(snapshot, "dist")
    _state["cache"] = cache_entry(snapshot, "TOVAK_RELEASE_PUBKEY")
    update_case.setUpModule()


def tearDownModule():
    if "scratch" in _state:
        update_case.tearDownModule()
        shutil.rmtree(_state["scratch"], ignore_errors=True)


def cache_entry(snapshot, name):
    with open(os.path.join(snapshot, "build-release/CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


class Refusals(unittest.TestCase):

    def assert_refused(self, proc, start):
        lines = proc.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(start), lines[0])
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, b"")

    def test_a_version_that_is_not_v_and_a_semantic_version(self):
        for bad in ["0.0.9", "v0.0", "v0.0.9.1", "v01.0.0", "v1.0.0-", "v1.0.0-01", "v1.0.0+",
                    "V1.0.0", "vv1.0.0", "latest", "v1.0.0 ", ""]:
            with self.subTest(bad):
                self.assert_refused(release(_state["snapshot"], bad),
                                    "release: VERSION must be \"v\" followed by a semantic version")

    def test_a_work_tree_with_changes(self):
        snapshot = _state["snapshot"]
        readme = os.path.join(snapshot, "README.md")
        stray = os.path.join(snapshot, "stray.txt")
        with open(readme, "rb") as f:
            original = f.read()
        try:
            for change in ("modified", "untracked"):
                with self.subTest(change):
                    if change == "modified":
                        with open(readme, "ab") as f:
                            f.write(b"\n")
                    else:
                        with open(stray, "w") as f:
                            f.write("x\n")
                    self.assert_refused(release(snapshot, "v1.2.3-rc.1+build.5"),
                                        "release: the work tree has uncommitted changes")
                    git("checkout", "--", "README.md", cwd=snapshot)
                    if os.path.exists(stray):
                        os.remove(stray)
        finally:
            with open(readme, "wb") as f:
                f.write(original)
            if os.path.exists(stray):
                os.remove(stray)


class LateFailure(unittest.TestCase):

    def test_a_failure_after_the_build_keeps_the_previous_release(self):
        # A minisign that signs the archive but fails on the package.
        snapshot = _state["snapshot"]
        fake = os.path.join(_state["scratch"], "failing-minisign")
        os.makedirs(fake, exist_ok=True)
        with open(os.path.join(fake, "minisign"), "w") as f:
            f.write('#!/bin/sh\nfor a; do case "$a" in *.deb) exit 1 ;; esac; done\n'
                    f'exec {shutil.which("minisign")} "$@"\n')
        os.chmod(os.path.join(fake, "minisign"), 0o755)
        dist = os.path.join(snapshot, "dist")

        def contents():
            result = {}
            for name in sorted(os.listdir(dist)):
                with open(os.path.join(dist, name), "rb") as f:
                    result[name] = f.read()
            return result

        before = contents()
        self.assertIn("SHA256SUMS", before)
        proc = subprocess.run([os.path.join(snapshot, "scripts/release"), "--sign",
                               os.path.join(KEY_DIR, "release.key"), VERSION], cwd=snapshot,
                              env=clean_env(TOVAK_TEMPLATES=COLLECTION,
                                            PATH=fake + os.pathsep + os.environ["PATH"]),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=1800)
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(proc.stderr.decode().endswith(f"release: minisign could not sign {DEB}\n"),
                        proc.stderr)
        self.assertEqual(contents(), before)


class ReleaseFiles(unittest.TestCase):

    def sha256sum_check(self, dist):
        return subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)

    def test_dist_holds_the_archives_the_packages_and_their_checksums(self):
        dist = _state["dist"]
        self.assertEqual(sorted(os.listdir(dist)), sorted(PUBLISHED + ["SHA256SUMS"]))
        check = self.sha256sum_check(dist)
        self.assertEqual((check.returncode, check.stdout), (0, "".join(f"{n}: OK\n" for n in PUBLISHED)))
        # Only a target's archive leads `update` to it.
        for target, (archive, *_) in TARGETS.items():
            arch = target.split("-")[0]
            with self.subTest(target):
                self.assertEqual([name for name in os.listdir(dist) if target in name
                                  or ("linux" in name and arch in name)], [archive])
        self.assertEqual([name for name in os.listdir(dist) if WINDOWS_TARGET in name], [ZIP])

    def test_each_archive_carries_a_static_executable_for_its_machine(self):
        for target, (archive, _, _, kind) in TARGETS.items():
            with self.subTest(target), tarfile.open(os.path.join(_state["dist"], archive)) as tar:
                exe = os.path.join(_state["scratch"], f"tovak-{target}")
                with open(exe, "wb") as f:
                    f.write(tar.extractfile("tovak").read())
                described = subprocess.run(["file", "-b", exe], capture_output=True, text=True).stdout
                self.assertTrue(described.startswith(kind), described)
                self.assertIn(", statically linked,", described)
                self.assertIn(", stripped", described)

    def test_lintian_finds_nothing_in_either_package(self):
        for deb in (DEB, ARM_DEB):
            with self.subTest(deb):
                proc = subprocess.run(["lintian", "--info", "--tag-display-limit", "0",
                                       os.path.join(_state["dist"], deb)], capture_output=True, text=True)
                self.assertEqual([line for line in proc.stdout.splitlines() if line[:2] in ("E:", "W:")],
                                 [], proc.stdout + proc.stderr)

    def test_archive_members_are_sorted_dated_by_the_commit_and_owned_by_root(self):
        for archive in (ARCHIVE, ARM_ARCHIVE):
            with self.subTest(archive):
                self.check_archive_members(os.path.join(_state["dist"], archive))

    def check_archive_members(self, path):
        with open(path, "rb") as f:
            header = f.read(10)
        # gzip without a file name or time stamp.
        self.assertEqual(header[3] & 0x08, 0)
        self.assertEqual(header[4:8], b"\0\0\0\0")
        with tarfile.open(path) as archive:
            members = archive.getmembers()
            self.assertEqual([m.name for m in members], ARCHIVE_MEMBERS)
            for member in members:
                with self.subTest(member.name):
                    self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                     (0, 0, "", ""))
                    self.assertEqual(member.mtime, _state["epoch"])
                    executable = member.isdir() or member.name == "tovak"
                    self.assertEqual(member.mode, 0o755 if executable else 0o644)
            for name, source in [("LICENSE", "LICENSE"), ("README.md", "README.md"),
                                 ("share/fish/vendor_completions.d/tovak.fish", "completions/tovak.fish")]:
                with open(os.path.join(_state["snapshot"], source), "rb") as f:
                    self.assertEqual(archive.extractfile(name).read(), f.read(), name)
            page = archive.extractfile("share/man/man1/tovak.1").read().decode()
            self.assertIn('"tovak 0.0.9"', page)
            self.assertIn(f"tovak {VERSION}-{_state['commit']}", page)
            self.assertNotIn("0.0.8", page)

    def test_the_windows_zip_holds_the_executable_the_licence_and_the_readme(self):
        # Sorted, each dated from the commit (a DOS time, in 2 s steps: zip
        # rounds up), without owners or other times (no extra fields), and
        # an executable whose header has no time stamp.
        epoch = _state["epoch"] + _state["epoch"] % 2
        with zipfile.ZipFile(os.path.join(_state["dist"], ZIP)) as archive:
            members = archive.infolist()
            self.assertEqual([m.filename for m in members], ZIP_MEMBERS)
            self.assertEqual(archive.comment, b"")
            for member in members:
                with self.subTest(member.filename):
                    self.assertEqual(member.date_time, time.gmtime(epoch)[:6])
                    self.assertEqual(member.extra, b"")
                    self.assertEqual(member.compress_type, zipfile.ZIP_DEFLATED)
                    mode = 0o755 if member.filename == "tovak.exe" else 0o644
                    self.assertEqual(member.external_attr >> 16, stat.S_IFREG | mode)
            self.assertIsNone(archive.testzip())
            for name in ("LICENSE", "README.md"):
                with open(os.path.join(_state["snapshot"], name), "rb") as f:
                    self.assertEqual(archive.read(name), f.read(), name)
            exe = os.path.join(_state["scratch"], "tovak.exe")
            with open(exe, "wb") as f:
                f.write(archive.read("tovak.exe"))
        described = subprocess.run(["file", "-b", exe], capture_output=True, text=True).stdout
        self.assertTrue(described.startswith("PE32+ executable (console) x86-64"), described)
        with open(exe, "rb") as f:
            image = f.read()
        header = struct.unpack_from("<I", image, 0x3C)[0]
        self.assertEqual(image[header:header + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<I", image, header + 8)[0], 0, "the PE header has a time stamp")
        # Stripped: no symbol table.
        self.assertEqual(struct.unpack_from("<II", image, header + 12), (0, 0))

    def test_package_version_follows_the_release(self):
        for _, deb, architecture, _ in TARGETS.values():
            with self.subTest(deb):
                field = subprocess.run(["dpkg-deb", "--field", os.path.join(_state["dist"], deb),
                                        "Version", "Architecture"], capture_output=True, text=True)
                self.assertEqual(field.stdout, f"Version: 0.0.9\nArchitecture: {architecture}\n")

    def test_unsigned_release_has_no_key_built_in(self):
        self.assertEqual(_state["cache"], "")

    def test_signed_release_signs_every_file_naming_version_and_file(self):
        dist = _state["signed"]
        self.assertEqual(sorted(os.listdir(dist)),
                         sorted(PUBLISHED + [n + ".minisig" for n in PUBLISHED] + ["SHA256SUMS"]))
        check = self.sha256sum_check(dist)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(sorted(check.stdout.splitlines()),
                         sorted(f"{name}: OK" for name in os.listdir(dist) if name != "SHA256SUMS"))
        for name in PUBLISHED:
            with self.subTest(name):
                verify = subprocess.run(["minisign", "-Vm", os.path.join(dist, name), "-p", _state["pub"]],
                                        capture_output=True, text=True)
                self.assertEqual(verify.returncode, 0, verify.stderr)
                self.assertIn(f"Trusted comment: tovak {VERSION} {name}\n", verify.stdout)
        with open(_state["pub"]) as f:
            self.assertEqual(_state["signed-cache"], f.read().splitlines()[1])


class ReleaseInstalls(UpdateCase):

    def serve_both_archives(self, first):
        """The release holding the archives of both targets, `first`'s listed
        first. Returns each archive's address by name."""
        names = sorted([ARCHIVE, ARM_ARCHIVE], key=lambda name: first not in name)
        assets, extra = [], {}
        for number, name in enumerate(names, 1):
            url = rs.asset_url(number)
            with open(os.path.join(_state["dist"], name), "rb") as f:
                extra[url] = Route(body=f.read())
            assets.append((name, url))
        self.serve([rs.release(VERSION, assets)], extra=extra)
        return dict(assets)

    def assert_installs_its_own_archive(self, target, binary):
        """The v0.0.8 build `binary` for `target` installs its own target's
        released archive, whichever the release lists first."""
        archive, _, _, kind = TARGETS[target]
        for first in TARGETS:
            with self.subTest(build=target, listed_first=first):
                self.fresh_executable()
                os.remove(self.exe)
                shutil.copyfile(binary, self.exe)
                os.chmod(self.exe, update_case.OLD_EXECUTABLE_MODE)
                self.assertEqual(run("version", binary=self.exe).stdout, "tovak v0.0.8-08fb24a\n")
                url = self.serve_both_archives(first)[archive]
                proc = self.update()
                real_exe = os.path.realpath(self.exe)
                self.assertEqual(proc.stdout.decode(),
                                 HEAD.replace(rs.TARGET, target) + found()
                                 + release_status(real_exe, archive, url) + "Downloading...\n" + INSTALLED + SUCCESS)
                self.assertEqual((proc.stderr, proc.returncode), (b"", 0))
                result = run("version", binary=real_exe, argv0="tovak")
                self.assertEqual((result.status, result.stdout, result.err),
                                 (0, f"tovak {VERSION}-{_state['commit']}\n", b""))
                described = subprocess.run(["file", "-b", real_exe], capture_output=True, text=True).stdout
                self.assertTrue(described.startswith(kind), described)
                self.assertEqual(stat.S_IMODE(os.stat(real_exe).st_mode), update_case.OLD_EXECUTABLE_MODE)
                self.assert_no_leftovers()

    def test_update_replaces_the_v0_0_8_build_with_the_released_archive(self):
        self.assert_installs_its_own_archive(rs.TARGET, update_case.pristine_executable()[0])

    def test_an_aarch64_build_updates_itself_under_emulation(self):
        if not AARCH64_BIN:
            reason = "TOVAK_AARCH64_BIN names no aarch64 build (scripts/test sets it)"
            if os.environ.get("CI") == "true":
                self.fail(f"CI=true, but {reason}")
            self.skipTest(reason)
        self.assert_installs_its_own_archive(ARM_TARGET, AARCH64_BIN)

    def signed_executable(self):
        """A v0.0.8 build that carries the build's release key (mode 0751)."""
        directory = os.path.join(self.dir, "signed-bin")
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        exe = os.path.join(directory, "tovak")
        shutil.copyfile(SIGNED_BIN, exe)
        os.chmod(exe, update_case.OLD_EXECUTABLE_MODE)
        return exe

    def serve_with_signature(self, dist):
        """The release holding the archive of `dist`, and its .minisig when
        `dist` has one. Returns the archive's address."""
        url, signature_url = rs.asset_url(1), rs.asset_url(2)
        with open(os.path.join(dist, ARCHIVE), "rb") as f:
            assets, extra = [(ARCHIVE, url)], {url: Route(body=f.read())}
        minisig = os.path.join(dist, ARCHIVE + ".minisig")
        if os.path.exists(minisig):
            with open(minisig, "rb") as f:
                assets.append((ARCHIVE + ".minisig", signature_url))
                extra[signature_url] = Route(body=f.read())
        self.serve([rs.release(VERSION, assets)], extra=extra)
        return url

    def test_a_build_with_a_release_key_installs_only_the_release_signed_with_it(self):
        for case in ("unsigned", "signed", "build-key"):
            with self.subTest(case):
                exe = self.signed_executable()
                url = self.serve_with_signature(_state[{"unsigned": "dist"}.get(case, case)])
                proc = self.update(exe=exe)
                status = HEAD + found() + release_status(os.path.realpath(exe), ARCHIVE, url)
                if case == "build-key":
                    self.assertEqual(proc.stdout.decode(), status + "Downloading...\n"
                                     + "Verifying signature... Done\n" + INSTALLED + SUCCESS)
                    self.assertEqual((proc.stderr, proc.returncode), (b"", 0))
                    result = run("version", binary=exe, argv0="tovak")
                    self.assertEqual(result.stdout, f"tovak {VERSION}-{_state['commit']}\n")
                    continue
                self.assertEqual(proc.returncode, 1)
                with open(exe, "rb") as f, open(SIGNED_BIN, "rb") as g:
                    self.assertEqual(f.read(), g.read())
                if case == "unsigned":
                    self.assertEqual(proc.stderr.decode(), "更新失败: ReleaseError: "
                                     f"No signature found for asset: \"{ARCHIVE}\"\n")
                else:
                    self.assertTrue(proc.stderr.decode().startswith(
                        "更新失败: UpdateError: Signature verification failed: "), proc.stderr)


if __name__ == "__main__":
    unittest.main()
