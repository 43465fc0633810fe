"""install.sh, the release's install script, run as `curl ... | sh` is: by
dash and by busybox sh, as a user without sudo, against the release's files
served over HTTPS on loopback with a throw-away CA. It installs the archive's
executable when everything checks out, and refuses, leaving nothing behind,
when anything does not."""

import hashlib
import os
import shutil
import tarfile
import tempfile
import unittest

import channel_support as cs

ARCHIVE = "tovak-x86_64-unknown-linux-gnu.tar.gz"
ARM_ARCHIVE = "tovak-aarch64-unknown-linux-gnu.tar.gz"
SHELLS = {"dash": ["dash"], "busybox sh": ["busybox", "sh"]}
PREFIX = "/releases/v0.0.9"
SYSTEM_BIN = "/usr/bin"

_state = {}


def setUpModule():
    dist = cs.release_files()
    _state["dist"] = dist
    with open(os.path.join(dist, "install.sh"), "rb") as f:
        _state["script"] = f.read()
    with tarfile.open(os.path.join(dist, ARCHIVE)) as archive:
        _state["exe"] = archive.extractfile("tovak").read()
    work = tempfile.mkdtemp(prefix="tovak-install-sh-")
    os.chmod(work, 0o755)
    _state["work"] = work
    _state["server"] = cs.FileServer(work)
    version = os.path.join(work, "tovak")
    with open(version, "wb") as f:
        f.write(_state["exe"])
    os.chmod(version, 0o755)
    _state["version"] = cs.run([version, "version"], text=True, check=True).stdout.strip()


def tearDownModule():
    if "server" in _state:
        _state["server"].close()
    if "work" in _state:
        shutil.rmtree(_state["work"], True)


def tools(directory, without=(), machine=None):
    """A directory of links to the system's commands, less those in
    `without`, with an `uname` that says `machine` for -m if given."""
    os.makedirs(directory)
    for name in os.listdir(SYSTEM_BIN):
        if name not in without and not (machine and name == "uname"):
            os.symlink(os.path.join(SYSTEM_BIN, name), os.path.join(directory, name))
    if machine:
        with open(os.path.join(directory, "uname"), "w") as f:
            f.write(f'#!/bin/sh\ncase "$1" in -m) echo {machine} ;; *) exec {SYSTEM_BIN}/uname "$@" ;; esac\n')
        os.chmod(os.path.join(directory, "uname"), 0o755)
    return directory


def files_under(directory):
    return sorted(os.path.relpath(os.path.join(d, n), directory)
                  for d, dirs, names in os.walk(directory) for n in dirs + names)


class InstallScript(unittest.TestCase):

    def setUp(self):
        self.server = _state["server"]
        self.server.serve_directory(PREFIX, _state["dist"])
        self.dir = cs.scratch(self)
        self.home = cs.owned_by_nobody(os.path.join(self.dir, "home"))
        self.tmp = cs.owned_by_nobody(os.path.join(self.dir, "tmp"))
        self.base = f"https://127.0.0.1:{self.server.port}{PREFIX}"
        wgetrc = os.path.join(self.dir, "wgetrc")
        with open(wgetrc, "w") as f:
            f.write(f"ca_certificate = {self.server.pki.ca}\n")
        os.chmod(wgetrc, 0o644)
        self.wgetrc = wgetrc

    def install(self, shell, bin_dir=None, **env):
        values = {"HOME": self.home, "TMPDIR": self.tmp, "PATH": bin_dir or SYSTEM_BIN,
                  "CURL_CA_BUNDLE": self.server.pki.ca, "WGETRC": self.wgetrc,
                  "TOVAK_DOWNLOAD_URL": self.base}
        values.update(env)
        return cs.run(cs.as_nobody(SHELLS[shell]), input=_state["script"], cwd=self.home,
                      env={k: v for k, v in values.items() if v is not None})

    def installed_lines(self, target, checked, on_path=False):
        lines = [f"tovak install: downloading {self.base}/{ARCHIVE}",
                 "tovak install: SHA-256 sum matches SHA256SUMS", checked,
                 f"tovak install: installed {_state['version']} as {target}/tovak"]
        if not on_path:
            lines += [f"tovak install: {target} is not on your PATH; add it with:",
                      f"  echo 'export PATH=\"{target}:$PATH\"' >> ~/.profile"]
        return "".join(line + "\n" for line in lines)

    def assert_installed(self, proc, target, stdout):
        self.assertEqual((proc.returncode, proc.stdout.decode(), proc.stderr), (0, stdout, b""))
        with open(os.path.join(target, "tovak"), "rb") as f:
            self.assertEqual(f.read(), _state["exe"])
        self.assertEqual(os.stat(os.path.join(target, "tovak")).st_mode & 0o7777, 0o755)
        self.assertEqual(os.listdir(target), ["tovak"])
        self.assertEqual(os.listdir(self.tmp), [])

    def assert_refused(self, proc, message, before):
        """One line on standard error, exit status 1, and nothing left in
        the home directory or TMPDIR that was not there before."""
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertEqual(proc.stderr.decode(), f"tovak install: {message}\n")
        self.assertEqual(files_under(self.home), before)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_installs_into_local_bin_checking_sum_and_signature(self):
        for shell in SHELLS:
            with self.subTest(shell):
                target = os.path.join(self.home, ".local/bin")
                proc = self.install(shell)
                self.assert_installed(proc, target, self.installed_lines(
                    target, "tovak install: signature checked with minisign"))
                self.assertEqual(self.server.server.requested[-3:],
                                 [f"{PREFIX}/{ARCHIVE}", f"{PREFIX}/SHA256SUMS",
                                  f"{PREFIX}/{ARCHIVE}.minisig"])
                shutil.rmtree(os.path.join(self.home, ".local"))

    def test_installs_with_wget_without_curl_or_minisign_into_a_directory_on_path(self):
        for shell in SHELLS:
            with self.subTest(shell):
                target = cs.owned_by_nobody(os.path.join(self.dir, f"bin-{shell.split()[0]}"))
                bin_dir = tools(os.path.join(self.dir, f"tools-{shell.split()[0]}"),
                                without=("curl", "minisign"))
                proc = self.install(shell, bin_dir, TOVAK_INSTALL_DIR=target,
                                    PATH=f"{bin_dir}:{target}")
                self.assert_installed(proc, target, self.installed_lines(
                    target, "tovak install: minisign is not installed: the signature is not checked, "
                            "only the SHA-256 sum", on_path=True))

    def test_replaces_an_installed_executable_in_one_step(self):
        target = cs.owned_by_nobody(os.path.join(self.home, "tools"))
        with open(os.path.join(target, "tovak"), "wb") as f:
            f.write(b"#!/bin/sh\necho old\n")
        proc = self.install("dash", TOVAK_INSTALL_DIR=target)
        self.assert_installed(proc, target, self.installed_lines(
            target, "tovak install: signature checked with minisign"))

    def tampered(self, archive=None, sums=None, signature=None):
        """The release with the archive's bytes, its SHA256SUMS line or its
        signature replaced."""
        files = self.server.files
        if archive is not None:
            files[f"{PREFIX}/{ARCHIVE}"] = archive
        if sums is not None:
            lines = files[f"{PREFIX}/SHA256SUMS"].decode().splitlines()
            files[f"{PREFIX}/SHA256SUMS"] = "".join(
                (f"{sums}  {ARCHIVE}" if line.endswith("  " + ARCHIVE) else line) + "\n"
                for line in lines).encode()
        if signature is not None:
            files[f"{PREFIX}/{ARCHIVE}.minisig"] = signature

    def test_refusals_leave_nothing_behind(self):
        original = self.server.files[f"{PREFIX}/{ARCHIVE}"]
        forged = original[:-1] + bytes([original[-1] ^ 1])
        arm = self.server.files[f"{PREFIX}/{ARM_ARCHIVE}"]
        listed = hashlib.sha256(original).hexdigest()
        refusals = [
            ("a tampered archive", {"archive": forged},
             f"{ARCHIVE} does not match SHA256SUMS (SHA-256 {hashlib.sha256(forged).hexdigest()}, "
             f"listed {listed}): nothing installed"),
            ("a tampered SHA256SUMS line", {"sums": "0" * 64},
             f"{ARCHIVE} does not match SHA256SUMS (SHA-256 {listed}, listed {'0' * 64}): "
             "nothing installed"),
            ("a missing SHA256SUMS line", {"sums": "not-a-sum"},
             f"SHA256SUMS lists no single SHA-256 sum for {ARCHIVE}"),
            ("a tampered archive with its sum", {"archive": forged,
                                                 "sums": hashlib.sha256(forged).hexdigest()},
             f"{ARCHIVE} has no valid signature by tovak's release key: nothing installed"),
            ("another file's archive, sum and signature",
             {"archive": arm, "sums": hashlib.sha256(arm).hexdigest(),
              "signature": self.server.files[f"{PREFIX}/{ARM_ARCHIVE}.minisig"]},
             f"the signature of {ARCHIVE} was made for another file: nothing installed"),
        ]
        for shell in SHELLS:
            for name, changes, message in refusals:
                with self.subTest(shell=shell, case=name):
                    self.server.serve_directory(PREFIX, _state["dist"])
                    self.tampered(**changes)
                    before = files_under(self.home)
                    self.assert_refused(self.install(shell), message, before)

    def test_refuses_what_it_cannot_do_here(self):
        cases = [
            ("an unknown machine", {"machine": "riscv64"}, {},
             "no tovak release for this machine (riscv64): there are releases for x86_64 and aarch64"),
            ("neither curl nor wget", {"without": ("curl", "wget")}, {},
             "needs curl or wget to download: install one of them"),
            ("a plain HTTP mirror", {}, {"TOVAK_DOWNLOAD_URL": "http://mirror.example/tovak"},
             "TOVAK_DOWNLOAD_URL must be an https:// address (http:// only on loopback), "
             "not \"http://mirror.example/tovak\""),
            ("a host that only begins like loopback", {},
             {"TOVAK_DOWNLOAD_URL": "http://127.0.0.1.example/"},
             "TOVAK_DOWNLOAD_URL must be an https:// address (http:// only on loopback), "
             "not \"http://127.0.0.1.example\""),
            ("a missing file on the mirror", {}, {"TOVAK_DOWNLOAD_URL": self.base + "/missing"},
             f"could not download {self.base}/missing/{ARCHIVE}"),
        ]
        for shell in SHELLS:
            for number, (name, tool_options, env, message) in enumerate(cases):
                with self.subTest(shell=shell, case=name):
                    bin_dir = None
                    if tool_options:
                        bin_dir = tools(os.path.join(self.dir, f"tools-{shell.split()[0]}-{number}"),
                                        **tool_options)
                    before = files_under(self.home)
                    proc = self.install(shell, bin_dir, **env)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertTrue(proc.stderr.decode().endswith(f"tovak install: {message}\n"),
                                    proc.stderr.decode())
                    self.assertEqual(files_under(self.home), before)
                    self.assertEqual(os.listdir(self.tmp), [])

    def test_a_read_only_target_keeps_what_it_holds(self):
        for shell in SHELLS:
            with self.subTest(shell):
                target = os.path.join(self.dir, "read-only")
                os.makedirs(target, exist_ok=True)
                with open(os.path.join(target, "tovak"), "wb") as f:
                    f.write(b"#!/bin/sh\necho old\n")
                os.chmod(target, 0o555)
                before = files_under(self.home)
                proc = self.install(shell, TOVAK_INSTALL_DIR=target)
                self.assert_refused(proc, f"cannot write to {target}: set TOVAK_INSTALL_DIR to a "
                                          "directory of yours", before)
                self.assertEqual(os.listdir(target), ["tovak"])
                with open(os.path.join(target, "tovak"), "rb") as f:
                    self.assertEqual(f.read(), b"#!/bin/sh\necho old\n")

    def test_the_script_passes_shellcheck_and_carries_the_release_key(self):
        script = os.path.join(_state["dist"], "install.sh")
        proc = cs.run(["shellcheck", "--shell=sh", script], text=True)
        self.assertEqual((proc.returncode, proc.stdout), (0, ""))
        self.assertIn(f"tovak_public_key='{cs.public_key()}'\n", _state["script"].decode())


if __name__ == "__main__":
    unittest.main()
