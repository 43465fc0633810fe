"""Helpers for black-box tests of the built tovak binary.

Every test runs the real executable (TOVAK_BIN) in a fresh temporary
directory with a clean environment: no logging or colour variables, no TERM,
so that output is exactly what a pipe would receive unless a test asks for
more.
"""

import json
import os
import platform
import pty
import select
import shutil
import subprocess
import tempfile
import termios
import unittest
from dataclasses import dataclass

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _build_values():
    """What the build tells its tests, by the names of the variables that
    ctest sets: each from the environment, else from the test-env.json that
    the build writes in the directory TOVAK_BUILD_DIR names (by default
    build/ of this checkout), so that a suite run by hand needs no other."""
    build_dir = os.environ.get("TOVAK_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
    build_dir = os.path.abspath(build_dir)
    path = os.path.join(build_dir, "test-env.json")
    values = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            values = json.load(f)
    values.update((k, v) for k, v in os.environ.items() if k.startswith("TOVAK_"))
    values["TOVAK_BUILD_DIR"] = build_dir
    # Modules that read the variables, and the programs the tests start,
    # see the same values.
    os.environ.update(values)
    return values


_BUILD = _build_values()
BUILD_DIR = _BUILD.get("TOVAK_BUILD_DIR", "")
BIN = _BUILD.get("TOVAK_BIN", "")
# tovak built with the public key of the throw-away pair in TEST_KEY_DIR
# (release.pub, release.key), for signed releases.
SIGNED_BIN = _BUILD.get("TOVAK_SIGNED_BIN", "")
TEST_KEY_DIR = _BUILD.get("TOVAK_TEST_KEY_DIR", "")
# The collection the binary was built from: a directory laid out like the
# collection's repository, or its JSON document.
COLLECTION = _BUILD.get("TOVAK_COLLECTION", "")
SANITIZED = _BUILD.get("TOVAK_SANITIZED", "0") in ("1", "ON", "true")
# The target triple the build's `update` names.
TARGET = _BUILD.get("TOVAK_TARGET", platform.machine() + "-unknown-linux-gnu")
# Whether the build is for another machine, whose executables run here
# under qemu's user-mode emulator (through binfmt).
EMULATED = not TARGET.startswith(platform.machine())
# Where the build's `update` looks for releases.
RELEASE_OWNER = _BUILD.get("TOVAK_RELEASE_OWNER", "tovak-cli")
API_BASE = _BUILD.get("TOVAK_API_BASE", "https://api.github.com")
# The oldest GNU C library the update image runs on.
GLIBC_FLOOR = _BUILD.get("TOVAK_GLIBC_FLOOR", "")

_SCRUBBED = ("TOVAK_LOG", "TOVAK_LOG_STYLE", "NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE",
             "TERM", "CI", "COLORTERM")


def clean_env(**extra):
    """The environment for a run: the caller's, less anything that changes
    tovak's output, plus `extra` (a value of None removes the variable)."""
    env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED}
    env["LC_ALL"] = "C.UTF-8"
    # Sanitizer reports go to stderr and would break exact comparisons; make
    # them fail the run loudly instead.
    env.setdefault("ASAN_OPTIONS", "abort_on_error=0:exitcode=99")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:exitcode=98:print_stacktrace=1")
    for key, value in extra.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


@dataclass
class Result:
    status: int
    out: bytes
    err: bytes

    @property
    def stdout(self):
        return self.out.decode("utf-8")

    @property
    def stderr(self):
        return self.err.decode("utf-8")


def run(*args, cwd=None, env=None, stdin=b"", timeout=60, argv0=None, binary=None):
    """Runs tovak with `args` (str or bytes) and returns its status and output."""
    exe = binary or BIN
    argv = [argv0 if argv0 is not None else exe] + [a for a in args]
    proc = subprocess.run(argv, executable=exe, cwd=cwd, env=env if env is not None else clean_env(),
                          input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def run_unprivileged(binary, args, cwd):
    """Runs the executable at `binary` (a copy that an unprivileged user can
    reach) with `args` in `cwd` as tovak's user would: as nobody where this
    is root, who could read and write anywhere."""
    argv = [binary, *args]
    if os.geteuid() == 0:
        argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
    proc = subprocess.run(argv, cwd=cwd, env=clean_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def open_raw_pty():
    """A pseudo-terminal pair (master, slave) without output post-processing,
    so bytes arrive as written."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


def drain_pty(master, proc, timeout):
    """Everything written to the terminal until the last writer closes it;
    `proc` is killed if it stays silent for `timeout` seconds."""
    data = b""
    while True:
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            proc.kill()
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return data


def run_tty(*args, cwd=None, env=None, stdout_tty=True, stderr_tty=True, timeout=30):
    """Runs tovak with standard output and/or standard error on a
    pseudo-terminal. Returns a Result; a stream on the terminal is read
    from it."""
    master, slave = open_raw_pty()
    env = env if env is not None else clean_env(TERM="xterm-256color")
    proc = subprocess.Popen([BIN] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_tty else subprocess.PIPE,
                            stderr=slave if stderr_tty else subprocess.PIPE)
    os.close(slave)
    tty_bytes = drain_pty(master, proc, timeout)
    piped_out, piped_err = proc.communicate(timeout=timeout)
    out = tty_bytes if stdout_tty else piped_out or b""
    err = tty_bytes if (stderr_tty and not stdout_tty) else piped_err or b""
    return Result(proc.returncode, out, err)


def install_tree(prefix):
    """Installs the build tree into `prefix` with `cmake --install`, as a
    user installing from source does."""
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True, timeout=120)


def read_collection(path):
    """Template name to text of the collection at `path`, in either form.

    A directory: every NAME.gitignore under it (its own .git left out) and
    its top-level LICENSE; of files that give one name, the one with the
    fewest folders in its path wins, then the byte-wise smaller path. Names
    come in byte-wise order. A JSON document: its members, in its order."""
    if not os.path.isdir(path):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    best = {}
    for folder, dirs, files in os.walk(path):
        relative_folder = os.path.relpath(folder, path)
        depth = 0 if relative_folder == "." else relative_folder.count(os.sep) + 1
        if depth == 0 and ".git" in dirs:
            dirs.remove(".git")
        for file in files:
            if file.endswith(".gitignore") and file != ".gitignore":
                name = file[:-len(".gitignore")]
            elif depth == 0 and file == "LICENSE":
                name = file
            else:
                continue
            relative = os.path.normpath(os.path.join(relative_folder, file))
            candidate = (depth, relative.encode())
            if name not in best or candidate < best[name]:
                best[name] = candidate
    result = {}
    for name in sorted(best, key=lambda n: n.encode()):
        with open(os.path.join(path, best[name][1].decode()), "rb") as f:
            result[name] = f.read().decode("utf-8")
    return result


def templates():
    """The template collection the binary was built from."""
    return read_collection(COLLECTION)


def type_key(name):
    return (name.rsplit(".", 1)[0] if "." in name else name).lower()


def catalogue():
    """Type key to template text, as the binary resolves shared keys: the
    name whose lower-case form equals the key wins."""
    result = {}
    for name, text in sorted(templates().items(), key=lambda item: item[0].lower() != type_key(item[0])):
        result.setdefault(type_key(name), text)
    return result


def split_lines(text):
    """Lines as tovak splits them: at "\n", a "\r" before it belonging to
    the break; a last piece without "\n" is a line too."""
    lines = []
    start = 0
    while start < len(text):
        end = text.find("\n", start)
        if end == -1:
            lines.append(text[start:])
            break
        line = text[start:end]
        lines.append(line[:-1] if line.endswith("\r") else line)
        start = end + 1
    return lines


WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + "\u2028\u2029\u202f\u205f\u3000"


def entry_lines(text):
    """The distinct entry lines of `text` in byte-wise order."""
    lines = {l for l in split_lines(text) if l.strip(WHITE_SPACE) and not l.strip(WHITE_SPACE).startswith("#")}
    return sorted(lines, key=lambda s: s.encode("utf-8"))


class TempDirTest(unittest.TestCase):
    """A test case with a fresh working directory in self.dir."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def tovak(self, *args, **kwargs):
        kwargs.setdefault("cwd", self.dir)
        return run(*args, **kwargs)
