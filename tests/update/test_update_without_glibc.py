"""A system without the GNU C library (a musl distribution, or a container
that holds nothing but tovak): every command works but `update`, which needs
the C library for its update image, and says so in its one failure line
instead of leaving the user with the loader's messages or exec()'s "No such
file or directory".

Played in a chroot holding only the static executable; and in one where a
dynamic loader is there but cannot start the image (a C library too old, or
musl's compatibility loader), played by a small program that says what such
a loader says and exits with its status."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

import release_service as rs
from tovak_test import BIN, BUILD_DIR, GLIBC_FLOOR, SANITIZED, clean_env, run

# The start of the failure line where the update image cannot start.
NEEDS_GLIBC = (f"更新失败: IoError: update needs the GNU C library (glibc {GLIBC_FLOOR} or later) "
               "with libcurl, libarchive and libsodium, and")


def image_loader():
    """The dynamic loader the update image asks for."""
    image = os.path.join(BUILD_DIR, "generated", os.path.basename(BIN) + "-update")
    headers = subprocess.run(["readelf", "--wide", "--program-headers", image],
                             check=True, capture_output=True, text=True).stdout
    return re.search(r"program interpreter: ([^\]]+)\]", headers).group(1)


def bare_root(test):
    """A directory, removed after `test`, that holds only the static
    executable, as /tovak; skips `test` where it cannot chroot."""
    reason = "needs root to chroot" if os.geteuid() != 0 else None
    if rs.skip_reason(reason):
        test.skipTest(reason)
    root = tempfile.mkdtemp(prefix="tovak-bare-")
    test.addCleanup(shutil.rmtree, root, True)
    os.chmod(root, 0o755)
    shutil.copy2(BIN, os.path.join(root, "tovak"))
    return root


@unittest.skipIf(SANITIZED, "the sanitized build runs `update` in its own process")
class WithoutTheCLibrary(unittest.TestCase):

    def setUp(self):
        self.root = bare_root(self)

    def in_root(self, *args, stdin=b""):
        root = self.root

        def enter_root():
            os.chroot(root)
            os.chdir("/")

        return subprocess.run(["/tovak", *args], executable="/tovak", preexec_fn=enter_root,
                              env=clean_env(), input=stdin, capture_output=True, timeout=60,
                              check=False)

    def test_every_command_but_update_works(self):
        for args in (["list"], ["show", "rust"], ["search", "go"], ["version"]):
            with self.subTest(args=args):
                here = run(*args)
                bare = self.in_root(*args)
                self.assertEqual((bare.returncode, bare.stdout, bare.stderr),
                                 (here.status, here.out, here.err))
        with self.subTest(args=["add", "rust"]):
            elsewhere = tempfile.mkdtemp(prefix="tovak-add-")
            self.addCleanup(shutil.rmtree, elsewhere, True)
            here = run("add", "rust", cwd=elsewhere)
            bare = self.in_root("add", "rust")
            self.assertEqual((bare.returncode, bare.stdout, bare.stderr),
                             (here.status, here.out, here.err))
            with open(os.path.join(elsewhere, ".gitignore"), "rb") as f:
                expected = f.read()
            with open(os.path.join(self.root, ".gitignore"), "rb") as f:
                self.assertEqual(f.read(), expected)

    def test_update_says_that_it_needs_the_c_library(self):
        self.assertFalse(os.path.exists(os.path.join(self.root, image_loader().lstrip("/"))))
        update = self.in_root("update", stdin=b"n\n")
        self.assertEqual(update.stdout, b"")
        self.assertEqual(
            update.stderr.decode("utf-8"),
            f"{NEEDS_GLIBC} this system has no GNU C library (no \"{image_loader()}\")\n")
        self.assertEqual(update.returncode, 1)
        # Nothing was left behind to start the image from.
        self.assertEqual(os.listdir(self.root), ["tovak"])


# A stand-in for a dynamic loader that cannot start the program it is given:
# it writes a loader's complaint to standard error, then ends with the
# loader's status 127 or, with END_SIGNAL defined, by that signal. No C
# library: as a program's interpreter it starts with nothing set up.
FAKE_LOADER = r"""
#include <signal.h>
#include <sys/syscall.h>

static long call(long number, long a, long b, long c)
{
#if defined(__x86_64__)
  long result;
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
#else
#error "no system call sequence for this machine"
#endif
}

static const char complaint[] =
  "tovak: /lib/libc.so.6: version `GLIBC_2.33' not found (required by tovak)\n";

void _start(void)
{
  call(SYS_write, 2, (long)complaint, sizeof(complaint) - 1);
#ifdef END_SIGNAL
  call(SYS_kill, call(SYS_getpid, 0, 0, 0), END_SIGNAL, 0);
#endif
  call(SYS_exit_group, 127, 0, 0);
  for (;;) {
  }
}
"""


@unittest.skipIf(SANITIZED, "the sanitized build runs `update` in its own process")
class WithALoaderThatCannotStartTheImage(unittest.TestCase):
    """The loader is there but ends the image before it begins: `update`
    fails with tovak's own line, never the loader's, and the rest works."""

    # How the stand-in ends, and what the failure line says of it.
    CASES = (
        (None, "it ended with exit status 127 as it started"),
        ("SIGABRT", f"it was ended by signal {int(signal.SIGABRT)} as it started"),
    )

    def make_root(self, end_signal):
        """A root with the static executable, the stand-in at the image's
        loader path and a mount point for /proc."""
        root = bare_root(self)
        os.mkdir(os.path.join(root, "proc"))
        source = os.path.join(root, "loader.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(FAKE_LOADER)
        loader = os.path.join(root, image_loader().lstrip("/"))
        os.makedirs(os.path.dirname(loader))
        defines = [f"-DEND_SIGNAL={end_signal}"] if end_signal else []
        subprocess.run(["cc", "-nostdlib", "-static-pie", "-fPIE", "-O2", "-fno-stack-protector",
                        *defines, "-o", loader, source], check=True)
        os.unlink(source)
        return root

    @staticmethod
    def in_root(root, *args, stdin=b""):
        """Runs /tovak chrooted into `root`, in a mount namespace of its own
        with /proc mounted, as on a real system."""
        return subprocess.run(["unshare", "--mount", "--propagation", "private", f"--root={root}",
                               "--mount-proc=/proc", "/tovak", *args],
                              env=clean_env(), input=stdin, capture_output=True, timeout=60,
                              check=False)

    def test_update_fails_with_one_line_of_its_own(self):
        here = run("list")
        for end_signal, how in self.CASES:
            with self.subTest(end_signal=end_signal):
                root = self.make_root(end_signal)
                update = self.in_root(root, "update", stdin=b"n\n")
                self.assertEqual(
                    (update.returncode, update.stdout, update.stderr.decode("utf-8")),
                    (1, b"",
                     f"{NEEDS_GLIBC} the update image cannot start on this system ({how})\n"))
                # Nothing was left behind to start the image from.
                self.assertEqual(sorted(os.listdir(root)),
                                 sorted(["tovak", "proc", image_loader().split("/")[1]]))
                listed = self.in_root(root, "list")
                self.assertEqual((listed.returncode, listed.stdout, listed.stderr),
                                 (here.status, here.out, here.err))


if __name__ == "__main__":
    unittest.main()
