"""`tovak update` checks the downloaded file against the SHA-256 that the
release service lists as the asset's "digest", and never takes a signature
or checksum file for the program (this build has no release key)."""

import hashlib
import subprocess
import urllib.parse

import release_service as rs
from release_service import Route
from update_case import (HEAD, HOSTILE_NAMES, INSTALLED, SUCCESS, UpdateCase, found, setUpModule,
                         tearDownModule)

__all__ = ["setUpModule", "tearDownModule"]

NAME = "tovak-x86_64-unknown-linux-gnu.tar.gz"


class ServiceChecksum(UpdateCase):

    def serve_with_digest(self, digest, body=None, name=NAME):
        """The archive listed with `digest` (None: no digest member).
        Returns (url, sha256 of what is served)."""
        if body is None:
            with open(self.archives.tar(NAME, {"tovak": rs.NEW_EXECUTABLE}), "rb") as f:
                body = f.read()
        url = rs.asset_url(1)
        asset = (name, url) if digest is None else (name, url, digest(hashlib.sha256(body).hexdigest()))
        self.serve([rs.release("v0.0.9", [asset])], extra={url: Route(body=body)})
        return url, hashlib.sha256(body).hexdigest()

    def assert_installed_with_notice(self, proc, url, shown):
        """Installed, with the notice that the digest `shown` goes unchecked
        before the release status."""
        expected = (HEAD + found() + f"Checksum not checked: unsupported digest {shown}\n"
                    + self.until_download(NAME, url)[len(HEAD + found()):] + INSTALLED + SUCCESS)
        self.assertEqual((proc.stdout.decode(), proc.stderr, proc.returncode), (expected, b"", 0))
        self.assertEqual(subprocess.run([self.exe], capture_output=True).stdout, rs.NEW_OUTPUT)

    def test_matching_digests_install_with_unchanged_output(self):
        cases = {
            "lower-case hex": lambda hex: f"sha256:{hex}",
            "upper-case hex": lambda hex: f"sha256:{hex.upper()}",
            "upper-case name": lambda hex: f"SHA256:{hex}",
            "mixed-case name": lambda hex: f"Sha256:{hex.upper()}",
            "blanks around": lambda hex: f" \tsha256 : {hex} ",
            "no digest": None,
        }
        for case, digest in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                url, _ = self.serve_with_digest(digest)
                self.assert_updated(self.update(), NAME, url)

    def test_digests_that_cannot_be_checked_install_with_a_notice(self):
        # Another algorithm, or none named: nothing to check against, which
        # one status line says before the release status.
        wrong = "0" * 64
        cases = {
            "another algorithm": ("sha512:" + "ab" * 64, '"sha512:' + "ab" * 64 + '"'),
            "md5": ("MD5:" + "ab" * 16, '"MD5:' + "ab" * 16 + '"'),
            "no algorithm": (wrong, f'"{wrong}"'),
            "empty": ("", '""'),
            # Every character outside ASCII is escaped: a look-alike of
            # "sha256:" must not read as the real one.
            "escapes": ("x\x1b[2J\n更新成功", '"x\\u{1b}[2J\\n\\u{66f4}\\u{65b0}\\u{6210}\\u{529f}"'),
            "Cyrillic look-alike": ("\u0455ha256:" + wrong, '"\\u{455}ha256:' + wrong + '"'),
            "full-width colon": ("sha256\uff1a" + wrong, '"sha256\\u{ff1a}' + wrong + '"'),
            # Cut at 200 bytes between the quotes.
            "long": ("sha512:" + "ab" * 400, '"sha512:' + "ab" * 96 + 'a"…'),
            "long, escaped at the cut": ("md5:" + "\u0430" * 100, '"md5:' + "\\u{430}" * 28 + '"…'),
        }
        for case, (digest, shown) in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                url, _ = self.serve_with_digest(lambda hex, digest=digest: digest)
                self.assert_installed_with_notice(self.update(), url, shown)

    def test_a_digest_that_is_no_string_installs_with_a_notice(self):
        # Shown as the service's JSON, non-ASCII escaped, cut at 200 bytes.
        cases = {
            "a number": (5, "5"),
            "null": (None, "null"),
            "an object": ({"sha256": "ab" * 32, "name": "\u0455"},
                          '{"sha256":"' + "ab" * 32 + '","name":"\\u0455"}'),
            "a long array": (["sha256"] * 100, '["sha256"' + ',"sha256"' * 21 + ',"…'),
            "true": (True, "true"),
        }
        for case, (digest, shown) in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                url, _ = self.serve_with_digest(lambda hex, digest=digest: digest)
                self.assert_installed_with_notice(self.update(), url, shown)

    def test_a_wrong_digest_is_refused_before_extraction(self):
        def wrong(hex):
            return hex[:10] + ("0" if hex[10] != "0" else "1") + hex[11:]
        cases = {
            "one wrong digit": lambda hex: "sha256:" + wrong(hex),
            "upper-case name": lambda hex: "SHA256:" + wrong(hex),
            "mixed-case name": lambda hex: "Sha256:" + wrong(hex).upper(),
            "leading blank": lambda hex: " sha256:" + wrong(hex),
            "blanks around": lambda hex: "\tsha256 : " + wrong(hex) + " ",
        }
        for case, digest in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                url, actual = self.serve_with_digest(digest)
                proc = self.update()
                self.assert_failed(proc, self.until_download(NAME, url),
                                   f"UpdateError: Checksum mismatch for \"{NAME}\": expected {wrong(actual)}, "
                                   f"got {actual}")
                self.assert_unchanged()

    def test_upper_case_digest_is_reported_in_lower_case(self):
        url, actual = self.serve_with_digest(lambda hex: "sha256:" + "AB" * 32)
        proc = self.update()
        self.assert_failed(proc, self.until_download(NAME, url),
                           f"UpdateError: Checksum mismatch for \"{NAME}\": expected {'ab' * 32}, got {actual}")
        self.assert_unchanged()

    def test_a_mismatch_shows_the_name_quoted(self):
        # The name is the service's, and would reach the terminal.
        for name, shown in HOSTILE_NAMES:
            with self.subTest(shown):
                self.fresh_executable()
                url, actual = self.serve_with_digest(lambda hex: "sha256:" + "0" * 64, rs.NEW_EXECUTABLE, name)
                proc = self.update()
                self.assert_failed(proc, self.until_download(name, url, shown),
                                   f"UpdateError: Checksum mismatch for {shown}: expected {'0' * 64}, got {actual}")
                self.assert_unchanged()

    def test_malformed_sha256_digest_is_refused_before_the_download(self):
        for digest in ("sha256:", "sha256:" + "a" * 63, "sha256:" + "a" * 63 + "g", "sha256:" + "a" * 65,
                       "SHA256:" + "a" * 63, " Sha256:" + "a" * 65 + " "):
            with self.subTest(digest):
                self.fresh_executable()
                self.serve_with_digest(lambda hex, digest=digest: digest)
                proc = self.update()
                self.assert_failed(proc, HEAD + found(),
                                   f'ReleaseError: malformed sha256 digest: "{digest}"')
                self.assertEqual(self.asset_requests(), [])
                self.assert_unchanged()

    def test_a_huge_malformed_digest_is_cut_in_the_failure_line(self):
        self.serve_with_digest(lambda hex: "sha256:" + "0" * 1000000)
        proc = self.update()
        self.assert_failed(proc, HEAD + found(),
                           'ReleaseError: malformed sha256 digest: "sha256:' + "0" * 193 + '"…')
        self.assert_unchanged()


class SignatureAndChecksumFilesAreNeverTheProgram(UpdateCase):

    def test_files_listed_before_the_archive_are_passed_over(self):
        path = self.archives.tar(NAME, {"tovak": rs.NEW_EXECUTABLE})
        with open(path, "rb") as f:
            body = f.read()
        url = rs.asset_url(9)
        decoys = [f"{NAME}.minisig", f"{NAME}.sig", f"{NAME}.asc", f"{NAME}.sha256", "SHA256SUMS"]
        assets = [(decoy, rs.asset_url(i)) for i, decoy in enumerate(decoys)] + [(NAME, url)]
        self.serve([rs.release("v0.0.9", assets)], extra={
            **{rs.asset_url(i): Route(body=b"untrusted comment: not the program\n")
               for i in range(len(decoys))},
            url: Route(body=body),
        })
        self.assert_updated(self.update(), NAME, url)
        self.assertEqual([r.path for r in self.asset_requests()], [urllib.parse.urlsplit(url).path])
