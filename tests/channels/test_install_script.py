"""install.sh, the release's install script, run as `curl ... | sh` is: by
dash and by busybox sh, as a user without sudo, against the release's files
served over HTTPS on loopback with a throw-away CA. It installs the archive's
executable when everything checks out, and refuses, leaving nothing behind,
when anything does not."""

import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import channel_support as cs
from tovak_test import TEST_KEY_DIR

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


def tools(directory, without=(), machine=None, links=None):
    """A directory of links to the system's commands, less those in
    `without`, with an `uname` that says `machine` for -m if given, and the
    links of `links` ({name: target}) instead of the system's."""
    os.makedirs(directory)
    links = links or {}
    for name in os.listdir(SYSTEM_BIN):
        if name not in without and name not in links and not (machine and name == "uname"):
            os.symlink(os.path.join(SYSTEM_BIN, name), os.path.join(directory, name))
    for name, target in links.items():
        os.symlink(target, os.path.join(directory, name))
    if machine:
        with open(os.path.join(directory, "uname"), "w") as f:
            f.write(f'#!/bin/sh\ncase "$1" in -m) echo {machine} ;; *) exec {SYSTEM_BIN}/uname "$@" ;; esac\n')
        os.chmod(os.path.join(directory, "uname"), 0o755)
    return directory


def archive_holding(executable):
    """A release archive whose `tovak` holds the bytes `executable`."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as archive:
        member = tarfile.TarInfo("tovak")
        member.size = len(executable)
        member.mode = 0o755
        archive.addfile(member, io.BytesIO(executable))
    return data.getvalue()


def signature(directory, data, comment):
    """A minisign signature of `data` by the test release key, with the
    trusted comment `comment`."""
    path = os.path.join(directory, "signed")
    with open(path, "wb") as f:
        f.write(data)
    cs.run(["minisign", "-S", "-s", os.path.join(TEST_KEY_DIR, "release.key"), "-m", path,
            "-x", path + ".minisig", "-t", comment], stdin=subprocess.DEVNULL, check=True)
    with open(path + ".minisig", "rb") as f:
        return f.read()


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
            ("only BusyBox's wget", {"without": ("curl",), "links": {"wget": "/usr/bin/busybox"}}, {},
             "this wget cannot be kept from following a redirect to plain http: install curl"),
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

    def test_refuses_a_download_address_whose_host_it_cannot_tell(self):
        # What the downloaders would read another host out of, or that is
        # no https:// address and no http:// one on loopback; shown on one
        # line.
        refused = [
            ("userinfo before the host", "http://localhost:@evil.example:8080"),
            ("userinfo of loopback's name", "http://localhost@evil.example"),
            ("userinfo naming loopback", "http://user@127.0.0.1/tovak"),
            ("userinfo over https", "https://user:secret@mirror.example"),
            ("a fragment before userinfo", "http://localhost#@evil.example"),
            ("a backslash before userinfo", "http://127.0.0.1\\@evil.example"),
            ("a name that begins as loopback's", "http://localhost.evil.example"),
            ("a name that holds loopback's address", "http://127.0.0.1.nip.io"),
            ("loopback's address in short", "http://127.1"),
            ("an IPv6 name after loopback", "http://[::1].evil.example"),
            ("IPv4 mapped into IPv6", "http://[::ffff:127.0.0.1]"),
            ("an unclosed IPv6 address", "http://[::1"),
            ("an empty IPv6 address", "http://[]"),
            ("a port that is no number", "http://localhost:80x"),
            ("an empty port", "http://localhost:"),
            ("an upper-case scheme", "HTTPS://mirror.example"),
            ("an upper-case scheme on loopback", "HTTP://127.0.0.1"),
            ("a local file", "file:///etc/passwd"),
            ("an option of curl", "-K/etc/passwd"),
            ("a long option", "--config=/etc/passwd"),
            ("a query", "https://mirror.example?x"),
            ("a space in the path", "https://mirror.example/a b"),
            ("no host", "https://"),
        ]
        for shell in SHELLS:
            for name, url in refused:
                with self.subTest(shell=shell, case=name):
                    before = files_under(self.home)
                    shown = url[:-1] if url.endswith("/") else url
                    self.assert_refused(self.install(shell, TOVAK_DOWNLOAD_URL=url),
                                        "TOVAK_DOWNLOAD_URL must be an https:// address (http:// only on "
                                        f"loopback), not \"{shown}\"", before)
            with self.subTest(shell=shell, case="control characters"):
                before = files_under(self.home)
                self.assert_refused(self.install(shell, TOVAK_DOWNLOAD_URL="https://a\nb\x1b[2J\xe9"),
                                    "TOVAK_DOWNLOAD_URL must be an https:// address (http:// only on "
                                    "loopback), not \"https://a?b?[2J??\"", before)
        # Loopback, each way it is written, is taken: there is nothing to
        # download on port 1.
        for url in ("http://127.0.0.1:1/tovak", "http://localhost:1", "http://[::1]:1/a/b"):
            with self.subTest(url):
                proc = self.install("dash", TOVAK_DOWNLOAD_URL=url)
                self.assertEqual(proc.returncode, 1)
                self.assertTrue(proc.stderr.decode().endswith(
                    f"tovak install: could not download {url}/{ARCHIVE}\n"), proc.stderr.decode())

    def test_each_downloader_follows_a_redirect_over_https_only(self):
        plain = cs.FileServer()
        self.addCleanup(plain.close)
        plain.serve_directory(PREFIX, _state["dist"])
        downloaders = {"curl": {}, "wget": {"without": ("curl",)}}
        for shell in SHELLS:
            for downloader, options in downloaders.items():
                bin_dir = tools(os.path.join(self.dir, f"tools-{shell.split()[0]}-{downloader}"), **options)
                with self.subTest(shell=shell, downloader=downloader, to="http"):
                    self.server.redirects[f"{PREFIX}/{ARCHIVE}"] = f"http://127.0.0.1:{plain.port}{PREFIX}/{ARCHIVE}"
                    plain.server.requested.clear()
                    before = files_under(self.home)
                    proc = self.install(shell, bin_dir)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertTrue(proc.stderr.decode().endswith(
                        f"tovak install: could not download {self.base}/{ARCHIVE}\n"), proc.stderr.decode())
                    self.assertEqual(plain.server.requested, [])
                    self.assertEqual(files_under(self.home), before)
                    self.assertEqual(os.listdir(self.tmp), [])
                with self.subTest(shell=shell, downloader=downloader, to="https"):
                    # As GitHub's "latest" address leads to the release's.
                    self.server.redirects[f"{PREFIX}/{ARCHIVE}"] = f"{self.base}/moved/{ARCHIVE}"
                    self.server.files[f"{PREFIX}/moved/{ARCHIVE}"] = self.server.files[f"{PREFIX}/{ARCHIVE}"]
                    target = os.path.join(self.home, ".local/bin")
                    proc = self.install(shell, bin_dir)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                    self.assertEqual(self.server.server.requested[-4:-2],
                                     [f"{PREFIX}/{ARCHIVE}", f"{PREFIX}/moved/{ARCHIVE}"])
                    with open(os.path.join(target, "tovak"), "rb") as f:
                        self.assertEqual(f.read(), _state["exe"])
                    shutil.rmtree(os.path.join(self.home, ".local"))

    def test_an_older_signed_release_is_refused(self):
        archive = self.server.files[f"{PREFIX}/{ARCHIVE}"]
        cases = [
            ("tovak v0.0.8", "the signature of {archive} is for tovak v0.0.8, older than v0.0.9: nothing installed"),
            ("tovak v0.0.9-rc.1",
             "the signature of {archive} is for tovak v0.0.9-rc.1, older than v0.0.9: nothing installed"),
            ("tovak 0.0.9", "the signature of {archive} was made for another file: nothing installed"),
            ("tovak v0.0.9.1", "the signature of {archive} was made for another file: nothing installed"),
            ("tovak v0.0.10", None),
            ("tovak v1.0.0-rc.1", None),
        ]
        for shell in SHELLS:
            for release, message in cases:
                with self.subTest(shell=shell, release=release):
                    self.server.files[f"{PREFIX}/{ARCHIVE}.minisig"] = signature(
                        self.dir, archive, f"{release} {ARCHIVE}")
                    before = files_under(self.home)
                    proc = self.install(shell)
                    if message is not None:
                        self.assert_refused(proc, message.format(archive=ARCHIVE), before)
                        continue
                    target = os.path.join(self.home, ".local/bin")
                    self.assert_installed(proc, target, self.installed_lines(
                        target, "tovak install: signature checked with minisign"))
                    shutil.rmtree(os.path.join(self.home, ".local"))

    def test_installs_nothing_that_does_not_answer_as_tovak(self):
        # Unsigned where minisign is missing: only the sum is checked.
        bin_dir = tools(os.path.join(self.dir, "tools"), without=("minisign",))
        for name, executable in [("a failing executable", b"#!/bin/sh\nexit 1\n"),
                                 ("an executable that says something else", b"#!/bin/sh\necho hello\n"),
                                 ("no executable at all", b"tovak v0.0.9\n")]:
            for shell in SHELLS:
                with self.subTest(name, shell=shell):
                    archive = archive_holding(executable)
                    self.tampered(archive=archive, sums=hashlib.sha256(archive).hexdigest())
                    target = cs.owned_by_nobody(tempfile.mkdtemp(dir=self.dir))
                    with open(os.path.join(target, "tovak"), "wb") as f:
                        f.write(b"#!/bin/sh\necho old\n")
                    before = files_under(self.home)
                    proc = self.install(shell, bin_dir, TOVAK_INSTALL_DIR=target)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertTrue(proc.stderr.decode().endswith(
                        f"tovak install: the tovak of {ARCHIVE} does not run in {target}: nothing installed\n"))
                    self.assertEqual(os.listdir(target), ["tovak"])
                    with open(os.path.join(target, "tovak"), "rb") as f:
                        self.assertEqual(f.read(), b"#!/bin/sh\necho old\n")
                    self.assertEqual(files_under(self.home), before)
                    self.assertEqual(os.listdir(self.tmp), [])

    def test_a_target_that_is_a_directory_is_refused(self):
        for shell in SHELLS:
            for link in (False, True):
                with self.subTest(shell=shell, link=link):
                    target = cs.owned_by_nobody(tempfile.mkdtemp(dir=self.dir))
                    inside = cs.owned_by_nobody(tempfile.mkdtemp(dir=self.dir))
                    if link:
                        os.symlink(inside, os.path.join(target, "tovak"))
                    else:
                        inside = cs.owned_by_nobody(os.path.join(target, "tovak"))
                    proc = self.install(shell, TOVAK_INSTALL_DIR=target)
                    self.assertEqual((proc.returncode, proc.stderr.decode()),
                                     (1, f"tovak install: {target}/tovak is a directory: nothing installed\n"))
                    self.assertEqual(os.listdir(target), ["tovak"])
                    self.assertEqual(os.listdir(inside), [])
                    self.assertEqual(os.listdir(self.tmp), [])

    def test_a_link_planted_at_a_guessable_name_is_not_followed(self):
        # A link at the name the shell's process number would give, planted
        # before the script starts, in the same process (exec keeps it).
        victim = os.path.join(self.home, ".profile")
        for shell, command in SHELLS.items():
            with self.subTest(shell):
                with open(victim, "wb") as f:
                    f.write(b"kept\n")
                os.chown(victim, cs.NOBODY, cs.NOBODY)
                os.chmod(victim, 0o600)
                target = cs.owned_by_nobody(tempfile.mkdtemp(dir=self.dir))
                argv = cs.as_nobody(["sh", "-c", 'ln -s "$1" "$2/.tovak.install.$$" && shift 2 && exec "$@"',
                                     "sh", victim, target, *command])
                proc = cs.run(argv, input=_state["script"], cwd=self.home,
                              env={"HOME": self.home, "TMPDIR": self.tmp, "PATH": SYSTEM_BIN,
                                   "CURL_CA_BUNDLE": self.server.pki.ca, "TOVAK_DOWNLOAD_URL": self.base,
                                   "TOVAK_INSTALL_DIR": target})
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"kept\n")
                self.assertEqual(os.stat(victim).st_mode & 0o7777, 0o600)
                planted = [n for n in os.listdir(target) if n != "tovak"]
                self.assertEqual(len(planted), 1)
                self.assertEqual(os.readlink(os.path.join(target, planted[0])), victim)
                self.assertFalse(os.path.islink(os.path.join(target, "tovak")))
                with open(os.path.join(target, "tovak"), "rb") as f:
                    self.assertEqual(f.read(), _state["exe"])

    def test_a_package_managers_tovak_is_left_to_it(self):
        # In the words of `tovak update`, which reads the marker the same way.
        fixed = ("this tovak was installed by a package manager, which must update it "
                 "(marked by \"{marker}\")")

        def text(data):
            def make(path):
                with open(path, "wb") as f:
                    f.write(data)
            return make

        markers = [
            ("dpkg", text(b"dpkg\n"), "this tovak was installed by dpkg; update it with: apt upgrade tovak"),
            ("rpm", text(b"rpm\n"), "this tovak was installed by rpm; update it with: dnf upgrade tovak"),
            ("pacman", text(b"pacman"), "this tovak was installed by pacman; update it with: pacman -Syu"),
            ("another manager", text(b"zypp\n"), fixed),
            ("a known name and an empty line", text(b"dpkg\n\n"), fixed),
            ("a NUL byte", text(b"dp\0kg"), fixed),
            ("invalid UTF-8", text(b"dpkg\xff\n"), fixed),
            ("lines and a terminal escape", text(b"rpm\nx\n\x1b[2J"), fixed),
            ("nothing", text(b""), fixed),
            ("a directory", os.mkdir, fixed),
            ("a link to /dev/null", lambda path: os.symlink("/dev/null", path), fixed),
        ]
        for shell in SHELLS:
            for name, make, message in markers:
                with self.subTest(shell=shell, marker=name):
                    prefix = tempfile.mkdtemp(dir=self.dir)
                    os.chmod(prefix, 0o755)
                    target = cs.owned_by_nobody(os.path.join(prefix, "bin"))
                    with open(os.path.join(target, "tovak"), "wb") as f:
                        f.write(b"#!/bin/sh\necho packaged\n")
                    os.makedirs(os.path.join(prefix, "share/tovak"))
                    make(os.path.join(prefix, "share/tovak/package-manager"))
                    proc = self.install(shell, TOVAK_INSTALL_DIR=target)
                    shown = os.path.join(os.path.realpath(target), "../share/tovak/package-manager")
                    self.assertEqual((proc.returncode, proc.stderr.decode()),
                                     (1, f"tovak install: {message.format(marker=shown)}\n"))
                    self.assertEqual(os.listdir(target), ["tovak"])
                    with open(os.path.join(target, "tovak"), "rb") as f:
                        self.assertEqual(f.read(), b"#!/bin/sh\necho packaged\n")
                    self.assertEqual(os.listdir(self.tmp), [])

    def test_the_script_passes_shellcheck_and_carries_the_release_key(self):
        script = os.path.join(_state["dist"], "install.sh")
        proc = cs.run(["shellcheck", "--shell=sh", script], text=True)
        self.assertEqual((proc.returncode, proc.stdout), (0, ""))
        self.assertIn(f"tovak_public_key='{cs.public_key()}'\n", _state["script"].decode())


if __name__ == "__main__":
    unittest.main()
