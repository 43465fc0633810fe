"""The common ground of tests/channels/: the release files of this tree
(signed with the test key), an HTTPS server on loopback that serves them
with a throw-away CA, and commands run as an unprivileged user, as the
channels' clients expect."""

import http.server
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

import release_service as rs
import release_snapshot
from tovak_test import SANITIZED

VERSION = release_snapshot.VERSION
# The user the clients run as: makepkg refuses root, and the install
# script is for a user without sudo.
NOBODY = 65534


def release_files():
    """The directory of the release files signed with the test key; skips
    the module where the channels cannot be tested."""
    reason = skip_reason()
    if reason:
        raise unittest.SkipTest(reason)
    return release_snapshot.signed_with_test_key()


def public_key():
    with open(os.path.join(release_snapshot.KEY_DIR, "release.pub"), encoding="ascii") as f:
        return f.read().splitlines()[1]


def skip_reason():
    """Why the channel tests cannot run here, or None."""
    if SANITIZED:
        return "a release is an optimised build; the normal pass tests it"
    if os.geteuid() != 0:
        # CI runs as root: there a missing root is a broken set-up.
        return rs.skip_reason("needs root to run the clients as another user")
    return None


def scratch(test, prefix="tovak-channel-"):
    """A directory that everyone may enter, removed after `test`."""
    directory = tempfile.mkdtemp(prefix=prefix)
    os.chmod(directory, 0o755)
    test.addCleanup(shutil.rmtree, directory, True)
    return directory


def owned_by_nobody(path, mode=0o755):
    os.makedirs(path, exist_ok=True)
    os.chown(path, NOBODY, NOBODY)
    os.chmod(path, mode)
    return path


def as_nobody(argv):
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the standard library's name)
        path = self.path.split("?")[0]
        body = self.server.files.get(path)
        self.server.requested.append(self.path)
        if path in self.server.redirects:
            self.send_response(302)
            self.send_header("Location", self.server.redirects[path])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):  # noqa: A002 - keeps test output clean
        pass


class FileServer:
    """HTTPS on 127.0.0.1 (an unused port) with a throw-away CA: answers
    each path of `redirects` ({path: location}) with a redirect to its
    location, each path of `files` ({path: bytes}) with its bytes (both
    changeable), and 404 otherwise. Without a `directory` for the CA, plain
    HTTP."""

    def __init__(self, directory=None, extra_names=()):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        if directory is not None:
            pki_dir = os.path.join(directory, "pki")
            os.makedirs(pki_dir)
            os.chmod(pki_dir, 0o755)
            self.pki = rs.make_pki(pki_dir, extra_names)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.pki.cert, self.pki.key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.server.daemon_threads = True
        self.server.files = {}
        self.server.redirects = {}
        self.server.requested = []
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @property
    def files(self):
        return self.server.files

    @property
    def redirects(self):
        return self.server.redirects

    def serve_directory(self, prefix, directory):
        """Every file of `directory` under the path `prefix`/name, and no
        redirect."""
        self.server.files.clear()
        self.server.redirects.clear()
        for name in os.listdir(directory):
            with open(os.path.join(directory, name), "rb") as f:
                self.server.files[f"{prefix}/{name}"] = f.read()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def run(argv, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("timeout", 300)
    return subprocess.run(argv, **kwargs)
