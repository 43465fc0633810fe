"""`tovak update` in a build with a release key (tovak_signed, whose
throw-away key pair the build made with minisign): only a file signed with
that key, for the release being installed, is installed. Every verdict is
compared with the real `minisign -V`."""

import base64
import ctypes
import os
import shutil
import subprocess
import tempfile

import release_service as rs
import update_case
from release_service import Route
from tovak_test import SIGNED_BIN, TEST_KEY_DIR as KEY_DIR
from update_case import (HEAD, HOSTILE_NAMES, INSTALLED, SUCCESS, UpdateCase, found, release_status,
                         tearDownModule)

__all__ = ["setUpModule", "tearDownModule"]

PUBLIC_KEY = os.path.join(KEY_DIR, "release.pub")
SECRET_KEY = os.path.join(KEY_DIR, "release.key")

NAME = "tovak-x86_64-unknown-linux-gnu.tar.gz"
COMMENT = f"tovak 0.0.9 {NAME}"
LIMIT = 64 * 1024
# The longest lines minisign reads, without their "\n": it takes each with
# one fgets into a buffer of 1,024 and 8,192 bytes.
UNTRUSTED_MAX = 1022
TRUSTED_MAX = 8190
BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def setUpModule():
    update_case.setUpModule(SIGNED_BIN)


def with_line(signature, index, line):
    lines = signature.split(b"\n")
    lines[index] = line
    return b"\n".join(lines)


def loose_bits(line, digit, bits):
    """`line` with low `bits` of the base64 digit at `digit` set: bits that
    fall after the last byte, which a strict decoder wants to be zero."""
    value = BASE64.index(chr(line[digit])) | bits
    return line[:digit] + BASE64[value].encode() + line[digit + 1:]


def with_trusted_comment(signature, comment, secret_key=SECRET_KEY):
    """`signature` with its trusted comment replaced by `comment` and
    signed again, as minisign would sign it if it could write a comment that
    long (its writer stops at about 4 KB, its reader at 8 KB)."""
    sodium = ctypes.CDLL(rs.library_path("libsodium.so.23"))
    assert sodium.sodium_init() >= 0
    with open(secret_key, "rb") as f:
        key = base64.b64decode(f.read().split(b"\n")[1])
    # "Ed", no KDF ("\0\0", as `minisign -G -W` writes it), "B2", salt,
    # limits, key id, then the Ed25519 secret key.
    assert key[:6] == b"Ed\0\0B2", key[:6]
    secret = key[6 + 32 + 8 + 8 + 8:][:64]
    lines = signature.split(b"\n")
    signed = base64.b64decode(lines[1])[10:] + comment
    global_signature = ctypes.create_string_buffer(64)
    assert sodium.crypto_sign_detached(global_signature, None, signed, ctypes.c_ulonglong(len(signed)),
                                       secret) == 0
    lines[2] = b"trusted comment: " + comment
    lines[3] = base64.b64encode(global_signature.raw)
    return b"\n".join(lines)


def names_release(comment, version, name):
    words = comment.split()
    return name in words and any(word.lstrip("v") == version for word in words)


class SignedRelease(UpdateCase):

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="tovak-keys-")
        cls.other_secret_key = os.path.join(cls.keys, "other.key")
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(cls.keys, "other.pub"),
                        "-s", cls.other_secret_key], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, ignore_errors=True)

    def setUp(self):
        super().setUp()
        path = self.archives.tar(NAME, {"tovak": rs.NEW_EXECUTABLE})
        with open(path, "rb") as f:
            self.archive = f.read()
        self.url = rs.asset_url(1)
        self.signature_url = rs.asset_url(2)

    def sign(self, comment=COMMENT, legacy=False, secret_key=SECRET_KEY):
        """The .minisig that `minisign -S` makes for the archive."""
        work = tempfile.mkdtemp(dir=self.dir)
        data = os.path.join(work, NAME)
        with open(data, "wb") as f:
            f.write(self.archive)
        subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", secret_key, "-m", data,
                        "-t", comment], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(data + ".minisig", "rb") as f:
            return f.read()

    def minisign_accepts(self, body, signature):
        """minisign's verdict: the signature verifies, and the trusted
        comment it vouches for names this release."""
        work = tempfile.mkdtemp(dir=self.dir)
        data, minisig = os.path.join(work, NAME), os.path.join(work, NAME + ".minisig")
        with open(data, "wb") as f:
            f.write(body)
        with open(minisig, "wb") as f:
            f.write(signature)
        proc = subprocess.run(["minisign", "-V", "-p", PUBLIC_KEY, "-m", data, "-x", minisig],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)
        comments = [line[len("Trusted comment: "):] for line in proc.stdout.splitlines()
                    if line.startswith("Trusted comment: ")]
        return proc.returncode == 0 and names_release(comments[0], "0.0.9", NAME)

    def serve_signed(self, signature, body=None, signature_first=False):
        """The release with the archive (`body`, default the signed one) and
        `signature` as its .minisig (None: not listed)."""
        assets = [(NAME, self.url)]
        extra = {self.url: Route(body=self.archive if body is None else body)}
        if signature is not None:
            minisig = [(NAME + ".minisig", self.signature_url)]
            assets = minisig + assets if signature_first else assets + minisig
            extra[self.signature_url] = Route(body=signature)
        self.serve([rs.release("v0.0.9", assets)], extra=extra)

    def assert_installed(self, proc):
        expected = (HEAD + found() + release_status(os.path.realpath(self.exe), NAME, self.url)
                    + "Downloading...\nVerifying signature... Done\n" + INSTALLED + SUCCESS)
        self.assertEqual(proc.stdout.decode(), expected)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(subprocess.run([self.exe], capture_output=True).stdout, rs.NEW_OUTPUT)
        self.assert_no_leftovers()

    def test_signed_files_install(self):
        signature = self.sign()
        lines = signature.split(b"\n")
        padded = signature + b"\n" * (LIMIT - len(signature))  # minisign reads four lines only
        # The signature line ends "xxx=", two bits to spare; the global one
        # "xx==", four.
        self.assertEqual((len(lines[1]), lines[1][-1:], len(lines[3]), lines[3][-2:]), (100, b"=", 88, b"=="))
        longest_untrusted = b"untrusted comment: " + b"u" * (UNTRUSTED_MAX - len("untrusted comment: "))
        longest_trusted = COMMENT.encode() + b" " + b"t" * (TRUSTED_MAX - len("trusted comment: ") - len(COMMENT) - 1)
        cases = {
            "prehashed": (signature, False),
            "legacy": (self.sign(legacy=True), False),
            "at the size limit": (padded, False),
            "listed before the archive": (signature, True),
            "naming the version with v": (self.sign(comment=f"tovak v0.0.9 {NAME}"), False),
            "CRLF line breaks": (signature.replace(b"\n", b"\r\n"), False),
            "untrusted comment as long as minisign reads": (with_line(signature, 0, longest_untrusted), False),
            "trusted comment as long as minisign reads": (with_trusted_comment(signature, longest_trusted), False),
            "signed again with another trusted comment": (
                with_trusted_comment(signature, f"tovak 0.0.9 {NAME} again".encode()), False),
            "loose bits in the signature line": (with_line(signature, 1, loose_bits(lines[1], 98, 1)), False),
            "loose bits in the global signature": (with_line(signature, 3, loose_bits(lines[3], 85, 5)), False),
            "a NUL after the global signature": (signature[:-1] + b"\0 and more\n", False),
            "a carriage return after the global signature": (signature[:-1] + b"\r and more\n", False),
        }
        for case, (signature, signature_first) in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                self.assertTrue(self.minisign_accepts(self.archive, signature))
                self.serve_signed(signature, signature_first=signature_first)
                self.assert_installed(self.update())

    def test_refusals_leave_the_old_executable(self):
        signature = self.sign()
        lines = signature.split(b"\n")
        changed = bytearray(self.archive)
        changed[len(changed) // 2] ^= 0x01
        edited = b"\n".join(lines[:2] + [b"trusted comment: " + COMMENT.encode() + b" "] + lines[3:])
        oversized = b"untrusted comment: " + b"x" * LIMIT + b"\n" + b"\n".join(lines[1:])
        cases = {
            "a byte changed after signing": (signature, bytes(changed), "bad signature"),
            "signed by another key": (self.sign(secret_key=self.other_secret_key), None,
                                      "signed with another key"),
            "trusted comment edited": (edited, None, "bad signature of the trusted comment"),
            "comment naming another version": (
                self.sign(comment=f"tovak 0.0.8 {NAME}"), None,
                f'trusted comment "tovak 0.0.8 {NAME}" does not name this release'),
            "comment naming another file": (
                self.sign(comment="tovak 0.0.9 tovak-x86_64-unknown-linux-gnu.zip"), None,
                'trusted comment "tovak 0.0.9 tovak-x86_64-unknown-linux-gnu.zip" does not name this release'),
            "minisign's own comment": (
                self.sign(comment=f"timestamp:1700000000\tfile:{NAME}\thashed"), None,
                f'trusted comment "timestamp:1700000000\\tfile:{NAME}\\thashed" does not name this release'),
            "empty": (b"", None, "damaged signature file: no untrusted comment"),
            "garbage": (b"\x00\xff\x1f\x8b garbage", None, "damaged signature file: no untrusted comment"),
            "cut after two lines": (b"\n".join(lines[:2]) + b"\n", None, "damaged signature file: cut short"),
            "cut in the last line": (signature[:-30], None,
                                     "damaged signature file: unreadable global signature"),
            "larger than the limit": (oversized, None, f"signature file larger than {LIMIT} bytes"),
            "untrusted comment a byte too long": (
                with_line(signature, 0, b"untrusted comment: " + b"u" * (UNTRUSTED_MAX + 1 - 19)), None,
                "damaged signature file: untrusted comment too long"),
            **{f"untrusted comment of {size} bytes": (
                with_line(signature, 0, b"untrusted comment: " + b"u" * (size - 19)), None,
                "damaged signature file: untrusted comment too long") for size in (1100, 2000, 8000, 60000)},
            "trusted comment a byte too long": (
                with_trusted_comment(signature, COMMENT.encode() + b" " + b"t" * (TRUSTED_MAX + 1 - 18 - len(COMMENT))),
                None,
                "damaged signature file: trusted comment too long"),
            **{f"trusted comment of {size} bytes": (
                with_trusted_comment(signature, COMMENT.encode() + b" " + b"t" * (size - 18 - len(COMMENT))), None,
                "damaged signature file: trusted comment too long") for size in (8200, 20000)},
            "a NUL in the trusted comment": (
                with_trusted_comment(signature, COMMENT.encode() + b"\0 more"), None,
                "damaged signature file: NUL byte in the trusted comment"),
            "a NUL in the untrusted comment": (
                with_line(signature, 0, b"untrusted comment: a\0b"), None,
                "damaged signature file: NUL byte in the untrusted comment"),
            "a long tail after the signature": (
                with_line(signature, 1, lines[1] + b"\r" + b"x" * 10), None,
                "damaged signature file: signature line too long"),
            "padding inside the signature": (
                with_line(signature, 1, lines[1][:4] + b"====" + lines[1][8:]), None,
                "damaged signature file: unreadable signature"),
            "a byte after the global signature": (
                with_line(signature, 3, lines[3] + b"A"), None,
                "damaged signature file: unreadable global signature"),
        }
        for case, (minisig, body, detail) in cases.items():
            with self.subTest(case):
                self.fresh_executable()
                served = self.archive if body is None else body
                self.assertFalse(self.minisign_accepts(served, minisig))
                self.serve_signed(minisig, body=body)
                proc = self.update()
                self.assert_failed(proc, self.until_download(NAME, self.url) + "Verifying signature... ",
                                   f"UpdateError: Signature verification failed: {detail}")
                self.assert_unchanged()

    def test_a_release_without_signature_is_refused_before_the_download(self):
        # The name is the service's: shown quoted, whatever it holds.
        for name, shown in [(NAME, f'"{NAME}"'), *HOSTILE_NAMES]:
            with self.subTest(shown):
                self.serve([rs.release("v0.0.9", [(name, self.url)])],
                           extra={self.url: Route(body=self.archive)})
                proc = self.update()
                self.assert_failed(proc, HEAD + found(), f"ReleaseError: No signature found for asset: {shown}")
                self.assertEqual(self.asset_requests(), [])
                self.assert_unchanged()

    def test_a_signature_that_cannot_be_fetched_is_a_download_failure(self):
        self.serve([rs.release("v0.0.9", [(NAME, self.url), (NAME + ".minisig", self.signature_url)])],
                   extra={self.url: Route(body=self.archive), self.signature_url: Route(status=404)})
        proc = self.update()
        self.assert_failed(proc, self.until_download(NAME, self.url) + "Verifying signature... ",
                           "NetworkError: Download request failed with status: 404")
        self.assert_unchanged()
