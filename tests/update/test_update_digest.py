"""`tovak update` checks the downloaded file against the SHA-256 that the
release service lists as the asset's "digest", and never takes a signature
or checksum file for the program (this build has no release key)."""

import hashlib
import urllib.parse

import release_service as rs
from release_service import Route
from update_case import HEAD, UpdateCase, found, setUpModule, tearDownModule

__all__ = ["setUpModule", "tearDownModule"]

NAME = "tovak-x86_64-unknown-linux-gnu.tar.gz"


class ServiceChecksum(UpdateCase):

    def serve_with_digest(self, digest, body=None):
        """The archive listed with `digest` (None: no digest member).
        Returns (url, sha256 of what is served)."""
        if body is None:
            with open(self.archives.tar(NAME, {"tovak": rs.NEW_EXECUTABLE}), "rb") as f:
                body = f.read()
        url = rs.asset_url(1)
        asset = (NAME, url) if digest is None else (NAME, url, digest(hashlib.sha256(body).hexdigest()))
        self.serve([rs.release("v0.0.9", [asset])], extra={url: Route(body=body)})
        return url, hashlib.sha256(body).hexdigest()

    def test_matching_or_unusable_digests_install_with_unchanged_output(self):
        cases = {
            "lower-case hex": lambda hex: f"sha256:{hex}",
            "upper-case hex": lambda hex: f"sha256:{hex.upper()}",
            "no digest": None,
            "another algorithm": lambda hex: "sha512:" + "ab" * 64,
            "no algorithm": lambda hex: hex,
        }
        for case, digest in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                url, _ = self.serve_with_digest(digest)
                self.assert_updated(self.update(), NAME, url)

    def test_one_wrong_digit_is_refused_before_extraction(self):
        def wrong(hex):
            return "sha256:" + hex[:10] + ("0" if hex[10] != "0" else "1") + hex[11:]
        url, actual = self.serve_with_digest(wrong)
        expected = wrong(actual)[len("sha256:"):]
        proc = self.update()
        self.assert_failed(proc, self.until_download(NAME, url),
                           f"UpdateError: Checksum mismatch for `{NAME}`: expected {expected}, got {actual}")
        self.assert_unchanged()

    def test_upper_case_digest_is_reported_in_lower_case(self):
        url, actual = self.serve_with_digest(lambda hex: "sha256:" + "AB" * 32)
        proc = self.update()
        self.assert_failed(proc, self.until_download(NAME, url),
                           f"UpdateError: Checksum mismatch for `{NAME}`: expected {'ab' * 32}, got {actual}")
        self.assert_unchanged()

    def test_malformed_sha256_digest_is_refused_before_the_download(self):
        for digest in ("sha256:", "sha256:" + "a" * 63, "sha256:" + "a" * 63 + "g", "sha256:" + "a" * 65):
            with self.subTest(digest):
                self.fresh_executable()
                self.serve_with_digest(lambda hex, digest=digest: digest)
                proc = self.update()
                self.assert_failed(proc, HEAD + found(),
                                   f'ReleaseError: malformed sha256 digest: "{digest}"')
                self.assertEqual(self.asset_requests(), [])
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
