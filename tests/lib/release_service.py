"""A release service on loopback for black-box tests of `tovak update`.

The tests run the real binary against real HTTPS servers. So that the
binary's built-in release address (TOVAK_API_BASE, normally
https://api.github.com) leads to this machine, the test process moves into
new mount and network namespaces (enter_private_network): only a loopback
interface exists there, and a hosts file bind-mounted over /etc/hosts maps
the release host and a second download host to 127.0.0.1. Nothing in these
tests can reach any other address.

Certificates come from a throw-away CA made with the openssl tool at test
time; the binary trusts it through SSL_CERT_FILE.
"""

import ctypes
import http.server
import ipaddress
import os
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import urllib.parse
from dataclasses import dataclass, field

from tovak_test import API_BASE, RELEASE_OWNER as OWNER

API = urllib.parse.urlsplit(API_BASE)
API_HOST = API.hostname
API_PORT = API.port or 443
RELEASES_PATH = f"{API.path.rstrip('/')}/repos/{OWNER}/tovak/releases"
RELEASES_URL = f"{API_BASE}/repos/{OWNER}/tovak/releases"

# A second host on another port, for downloads that are redirected away from
# the release service as GitHub's are, and a plain-HTTP port.
DOWNLOAD_HOST = "dl.tovak.test"
DOWNLOAD_PORT = 8443
PLAIN_PORT = 8080

TARGET = "x86_64-unknown-linux-gnu"

_CLONE_NEWNS = 0x00020000
_CLONE_NEWNET = 0x40000000


class NamespacesRequired(RuntimeError):
    """Raised where CI=true and the private namespaces cannot be had: CI
    gives them, so there their absence is a broken set-up, not a skip."""


def enter_private_network(workdir):
    """Moves this process (single-threaded still) into new mount and network
    namespaces with loopback up and the test hosts on 127.0.0.1. Returns None,
    or the reason why namespaces are unavailable here; with CI=true raises
    NamespacesRequired with that reason instead."""
    return skip_reason(_enter_private_network(workdir))


def skip_reason(reason):
    """`reason` (None or why namespaces are unavailable here) for a test to
    skip with; with CI=true a reason raises NamespacesRequired instead."""
    if reason is not None and os.environ.get("CI") == "true":
        raise NamespacesRequired(f"CI=true, but this machine has no private namespaces for "
                                 f"the tests: {reason}")
    return reason


def _enter_private_network(workdir):
    if os.geteuid() != 0:
        return "needs root to unshare mount and network namespaces"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(_CLONE_NEWNS | _CLONE_NEWNET) != 0:
        error = ctypes.get_errno()
        return f"unshare(CLONE_NEWNS | CLONE_NEWNET) is not allowed here: {os.strerror(error)}"
    names = [DOWNLOAD_HOST, "localhost"]
    try:
        ipaddress.ip_address(API_HOST)
    except ValueError:
        names.append(API_HOST)
    hosts = os.path.join(workdir, "hosts")
    with open(hosts, "w", encoding="ascii") as f:
        f.write(f"127.0.0.1 {' '.join(names)}\n::1 localhost\n")
    os.chmod(hosts, 0o644)
    # A plain chroot allows the unshare but has no /proc, and its / is no
    # mount point, so the mounts fail there.
    for command in (["mount", "--make-rprivate", "/"],
                    ["ip", "link", "set", "lo", "up"],
                    ["mount", "--bind", hosts, "/etc/hosts"]):
        try:
            run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, errors="replace", check=False)
        except OSError as error:
            return f"cannot run {' '.join(command)}: {error}"
        if run.returncode != 0:
            said = (run.stderr.strip().splitlines() or [f"exit status {run.returncode}"])[0]
            return f"{' '.join(command)} failed: {said}"
    return None


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# The CA's extensions, in a configuration of its own rather than added to
# the system's: its openssl.cnf gives `req -x509` a basicConstraints already,
# and OpenSSL before 3.0 (Debian 11's) keeps both where -addext names it
# again, which makes a certificate that no client takes as an issuer.
_CA_CONFIG = """[req]
distinguished_name = name
x509_extensions = ca
[name]
[ca]
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
"""


def _make_ca(directory, name):
    config = os.path.join(directory, "ca.cnf")
    with open(config, "w", encoding="ascii") as f:
        f.write(_CA_CONFIG)
    _openssl("req", "-x509", "-config", config, "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
             "-subj", f"/CN={name}", cwd=directory)


@dataclass
class Pki:
    ca: str          # the CA the binary is told to trust
    other_ca: str    # a CA that signed nothing the servers present
    cert: str
    key: str


def make_pki(directory, extra_names=()):
    """A throw-away CA and a server certificate for every test host, and
    for the host names `extra_names`."""
    _make_ca(directory, "tovak-test-ca")
    _make_ca(directory, "unrelated-ca")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=tovak test server",
             cwd=directory)
    sans = [f"DNS:{DOWNLOAD_HOST}", "DNS:localhost", "IP:127.0.0.1"] + [f"DNS:{n}" for n in extra_names]
    try:
        sans.append(f"IP:{ipaddress.ip_address(API_HOST)}")
    except ValueError:
        sans.append(f"DNS:{API_HOST}")
    with open(os.path.join(directory, "server.ext"), "w", encoding="ascii") as f:
        f.write(f"subjectAltName={','.join(sans)}\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "tovak-test-ca.pem",
             "-CAkey", "tovak-test-ca.key", "-CAcreateserial", "-out", "server.pem",
             "-days", "2", "-extfile", "server.ext", cwd=directory)
    for name in os.listdir(directory):
        os.chmod(os.path.join(directory, name), 0o644)
    return Pki(ca=os.path.join(directory, "tovak-test-ca.pem"),
               other_ca=os.path.join(directory, "unrelated-ca.pem"),
               cert=os.path.join(directory, "server.pem"),
               key=os.path.join(directory, "server.key"))


@dataclass
class Route:
    """What a server answers for one path."""
    status: int = 200
    body: bytes = b""
    # A file streamed as the body instead of `body` (for large files).
    body_file: str = None
    content_length: bool = True
    # Send only this many bytes of the body, then close the connection.
    truncate_at: int = None
    # After those bytes, close without TLS close_notify and with a TCP reset,
    # as a dropped connection does.
    drop: bool = False
    # After those bytes, send nothing more and keep the connection open
    # until the routes are reset or the service closes.
    stall: bool = False
    location: str = None
    headers: dict = field(default_factory=dict)
    # Called with the request handler before the answer is sent.
    on_request: object = None


@dataclass
class Request:
    host: str
    port: int
    path: str
    headers: dict


class _Handler(http.server.BaseHTTPRequestHandler):
    # HTTP/1.0: one request per connection, so a body without
    # content-length ends where the connection closes.
    protocol_version = "HTTP/1.0"

    def do_GET(self):  # noqa: N802 (the standard library's name)
        service = self.server.service
        port = self.server.server_address[1]
        request = Request(self.headers.get("Host", ""), port, self.path,
                          {k.lower(): v for k, v in self.headers.items()})
        with service.lock:
            service.requests.append(request)
            route = service.routes.get((port, self.path))
        if route is None:
            route = Route(status=404, body=b'{"message":"Not Found"}')
        if route.on_request is not None:
            route.on_request(self)
        size = os.path.getsize(route.body_file) if route.body_file else len(route.body)
        self.send_response(route.status)
        if route.location is not None:
            self.send_header("Location", route.location)
        for name, value in route.headers.items():
            self.send_header(name, value)
        if route.content_length:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        limit = size if route.truncate_at is None else route.truncate_at
        if route.body_file:
            with open(route.body_file, "rb") as f:
                while limit > 0:
                    chunk = f.read(min(limit, 1 << 20))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    limit -= len(chunk)
        else:
            self.wfile.write(route.body[:limit])
        if route.stall:
            service.stalled.wait()
        if route.drop:
            self.request.dropped = True

    def log_message(self, format, *args):  # noqa: A002 - keeps test output clean
        pass


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, service, context):
        self.service = service
        self.context = context
        super().__init__(address, _Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        if self.context is None:
            return sock, address
        # The handshake happens in the request's thread, so a client that
        # rejects the certificate cannot hold up the server.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def shutdown_request(self, request):
        if getattr(request, "dropped", False):
            request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            socket.socket.close(request)
            return
        # A clean TLS close (close_notify), so a body that ends with the
        # connection is complete and a cut one is seen as cut.
        if isinstance(request, ssl.SSLSocket):
            try:
                request.unwrap().close()
                return
            except (ssl.SSLError, OSError, ValueError):
                pass
        super().shutdown_request(request)

    def handle_error(self, request, client_address):
        pass


class ReleaseService:
    """HTTPS servers for the release host and the download host (and a
    plain-HTTP one), answering from a table of routes."""

    def __init__(self, pki):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pki.cert, pki.key)
        self.lock = threading.Lock()
        # Set to let the answers of stalling routes end.
        self.stalled = threading.Event()
        self.routes = {}
        self.requests = []
        self._servers = [
            _Server(("127.0.0.1", API_PORT), self, context),
            _Server(("127.0.0.1", DOWNLOAD_PORT), self, context),
            _Server(("127.0.0.1", PLAIN_PORT), self, None),
        ]
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        self.stalled.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def reset(self, routes):
        """Answers from `routes` ({url: Route}) from now on, with an empty
        request log."""
        table = {}
        for url, route in routes.items():
            parts = urllib.parse.urlsplit(url)
            default = 443 if parts.scheme == "https" else 80
            table[(parts.port or default, parts.path)] = route
        with self.lock:
            self.routes = table
            self.requests = []
            self.stalled.set()
            self.stalled = threading.Event()

    def requested(self):
        with self.lock:
            return list(self.requests)


def asset_url(number):
    """The release service's address of asset `number`, as GitHub lists it."""
    return f"{API_BASE}/repos/{OWNER}/tovak/releases/assets/{number}"


def download_url(name):
    return f"https://{DOWNLOAD_HOST}:{DOWNLOAD_PORT}/files/{name}"


def release(tag, assets, created_at="2025-03-01T08:15:30Z", **extra):
    """One element of the release list; `assets` is a list of (name, url) or
    (name, url, digest), the digest as the service lists it ("sha256:...")."""
    listed = []
    for i, (name, url, *digest) in enumerate(assets):
        listed.append({"name": name, "url": url, "id": i, **({"digest": digest[0]} if digest else {})})
    entry = {"tag_name": tag, "created_at": created_at, "name": tag, "body": "notes",
             "draft": False, "prerelease": False, "assets": listed}
    entry.update(extra)
    return entry


# --- Release files made by the real archivers ---------------------------------

NEW_EXECUTABLE = b"#!/bin/sh\necho 'tovak v0.0.9 (test build)'\n"
NEW_OUTPUT = b"tovak v0.0.9 (test build)\n"


class Archives:
    """Builds release files with tar, gzip and zip in a scratch directory."""

    def __init__(self, directory):
        self.directory = directory
        self._count = 0

    def _stage(self, files):
        """A fresh directory holding `files` ({relative path: bytes, or
        ("symlink", target) or ("hardlink", existing relative path)})."""
        self._count += 1
        stage = os.path.join(self.directory, f"stage{self._count}")
        os.makedirs(stage)
        for path, content in files.items():
            full = os.path.join(stage, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if isinstance(content, tuple) and content[0] == "symlink":
                os.symlink(content[1], full)
            elif isinstance(content, tuple) and content[0] == "hardlink":
                os.link(os.path.join(stage, content[1]), full)
            else:
                with open(full, "wb") as f:
                    f.write(content)
                os.chmod(full, 0o600)
        return stage

    def _out(self, name):
        self._count += 1
        out = os.path.join(self.directory, f"out{self._count}")
        os.makedirs(out)
        return os.path.join(out, name)

    def tar(self, name, files, members=None, options=()):
        """`tar` of `files`, the members named as given (default: all, in
        sorted order); compressed with gzip when the name ends in .gz/.tgz."""
        stage = self._stage(files)
        out = self._out(name)
        flags = ["-czf"] if name.endswith((".gz", ".tgz")) else ["-cf"]
        subprocess.run(["tar", "-C", stage, *options, *flags, out,
                        *(members or sorted(files))], check=True)
        return out

    def zip(self, name, files, method=()):
        """`zip` of `files`; `method` e.g. ("-0",) or ("-Z", "bzip2")."""
        stage = self._stage(files)
        out = self._out(name)
        subprocess.run(["zip", "-q", "-X", "-y", *method, out, *sorted(files)],
                       cwd=stage, check=True)
        return out

    def gzip(self, name, content):
        out = self._out(name)
        with open(out, "wb") as f:
            subprocess.run(["gzip", "-c", "-n"], input=content, stdout=f, check=True)
        return out

    def plain(self, name, content):
        out = self._out(name)
        with open(out, "wb") as f:
            f.write(content)
        return out


def scratch_dir(mode=0o755):
    directory = tempfile.mkdtemp(prefix="tovak-update-")
    os.chmod(directory, mode)
    return directory


def no_proxy_env(env):
    """`env` without proxy settings: every request here stays on loopback."""
    for name in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                 "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"):
        env.pop(name, None)
    return env


def library_path(soname):
    """The file the dynamic loader would use for `soname`."""
    listing = subprocess.run(["ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        line = line.strip()
        if line.startswith(soname + " ") and "x86-64" in line:
            return line.rsplit(" => ", 1)[1]
    return None

