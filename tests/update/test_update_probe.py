"""The launcher's probe start of the update image: before tovak hands over
to the image it starts it once in a child, which must answer. A probe that
never answers is ended after a deadline; a dynamic loader that is there but
cannot run the image, or a program in its place that exits at once, is a
failure line of tovak's own. Played with a library preloaded into the probe
and, in a private mount namespace, with files bound over the image's loader.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import release_service as rs
from test_update_without_glibc import image_loader
from tovak_test import BIN, GLIBC_FLOOR, SANITIZED, clean_env

NEEDS = (f"更新失败: IoError: update needs the GNU C library (glibc {GLIBC_FLOOR} or later) with libcurl, "
         "libarchive and libsodium, and ")

# Preloaded into the image: in the probe start it writes its process id and
# its parent's (the launcher's), as /proc shows them to the test, to the
# file named by PROBE_PID_FILE, and then waits for ever, before the image's
# own code runs.
STALLING_LIBRARY = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void stall(void)
{
  const char* file = getenv("PROBE_PID_FILE");
  if (getenv("TOVAK_UPDATE_PROBE") == NULL || file == NULL) {
    return;
  }
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  long pid = 0, parent = 0;
  while (fgets(line, sizeof(line), status) != NULL) {
    sscanf(line, "Pid: %ld", &pid);
    sscanf(line, "PPid: %ld", &parent);
  }
  fclose(status);
  char temporary[4096];
  snprintf(temporary, sizeof(temporary), "%s.tmp", file);
  FILE* out = fopen(temporary, "w");
  fprintf(out, "%ld %ld\n", pid, parent);
  fclose(out);
  rename(temporary, file);
  for (;;) {
    pause();
  }
}
"""

# A loader stand-in that starts nothing and exits 0 at once. No C library:
# as a program's interpreter it starts with nothing set up.
EXITING_LOADER = r"""
#include <sys/syscall.h>

void _start(void)
{
#if defined(__x86_64__)
  __asm__ volatile("syscall" : : "a"(SYS_exit_group), "D"(0) : "rcx", "r11", "memory");
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = SYS_exit_group;
  register long x0 __asm__("x0") = 0;
  __asm__ volatile("svc 0" : : "r"(x8), "r"(x0) : "memory");
#else
#error "no system call sequence for this machine"
#endif
  for (;;) {
  }
}
"""


def gone(pid):
    """Whether process `pid` has ended (and is no zombie waiting for its
    parent)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


@unittest.skipIf(SANITIZED, "the sanitized build runs `update` in its own process")
class ProbeStart(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-probe-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.chmod(self.dir, 0o755)
        self.bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(self.bin_dir)
        self.exe = os.path.join(self.bin_dir, "tovak")
        shutil.copy2(BIN, self.exe)

    def compile(self, name, source, *options):
        path = os.path.join(self.dir, name)
        with open(path + ".c", "w", encoding="utf-8") as f:
            f.write(source)
        subprocess.run(["cc", *options, "-o", path, path + ".c"], check=True)
        os.unlink(path + ".c")
        return path

    def assert_failed(self, proc, failure):
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr.decode("utf-8")),
                         (1, b"", NEEDS + failure + "\n"))
        self.assertEqual(os.listdir(self.bin_dir), ["tovak"])

    def test_a_probe_that_never_answers_is_killed_after_its_deadline(self):
        library = self.compile("stall.so", STALLING_LIBRARY, "-shared", "-fPIC")
        pid_file = os.path.join(self.dir, "probe.pid")
        env = clean_env(LD_PRELOAD=library, PROBE_PID_FILE=pid_file)
        proc = subprocess.run([self.exe, "update"], env=env, input=b"n\n", capture_output=True,
                              timeout=60, check=False)
        self.assert_failed(proc, "the update image cannot start on this system (it did not "
                                 "answer within 10 seconds)")
        with open(pid_file, encoding="utf-8") as f:
            self.assertTrue(gone(int(f.read().split()[0])), "the probe still runs")

    def test_a_stopped_launcher_leaves_no_copy_of_the_image(self):
        # Where memory files cannot be executable (memfd_noexec=2, set in a
        # PID namespace of its own), the image runs from a copy beside the
        # executable; the probe stalls, and the launcher is stopped.
        reason = "needs root for a PID namespace" if os.geteuid() != 0 else None
        if rs.skip_reason(reason):
            self.skipTest(reason)
        if not os.path.exists("/proc/sys/vm/memfd_noexec"):
            self.skipTest("the kernel has no vm.memfd_noexec")
        library = self.compile("stall.so", STALLING_LIBRARY, "-shared", "-fPIC")
        pid_file = os.path.join(self.dir, "probe.pid")
        for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(stop.name):
                env = clean_env(LD_PRELOAD=library, PROBE_PID_FILE=pid_file)
                # Not as the namespace's first process, which ignores
                # signals it has no handler for; and with every signal's
                # default action, since tovak keeps ignored signals ignored
                # (Debian 11's unshare, util-linux 2.36, leaves SIGINT and
                # SIGTERM ignored in its child; a background job ignores
                # SIGINT).
                proc = subprocess.Popen(
                    ["unshare", "--pid", "--fork", "--kill-child", "sh", "-c",
                     'echo 2 > /proc/sys/vm/memfd_noexec && env --default-signal "$0" update; '
                     'exit $?', self.exe],
                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
                try:
                    while not os.path.exists(pid_file):
                        self.assertIsNone(proc.poll(), proc.stderr.read() if proc.poll() else "")
                        time.sleep(0.01)
                    with open(pid_file, encoding="utf-8") as f:
                        probe, launcher = (int(n) for n in f.read().split())
                    os.unlink(pid_file)
                    self.assertEqual(len(os.listdir(self.bin_dir)), 2, "no copy beside the executable")
                    os.kill(launcher, stop)
                    out, err = proc.communicate(timeout=60)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                # (sh names the signal on standard error.)
                self.assertEqual((proc.returncode, out), (128 + stop, b""), err)
                self.assertEqual(os.listdir(self.bin_dir), ["tovak"])
                self.assertTrue(gone(probe), "the probe still runs")

    def test_a_loader_that_cannot_run_the_image_is_named(self):
        reason = "needs root for a mount namespace" if os.geteuid() != 0 else None
        if rs.skip_reason(reason):
            self.skipTest(reason)
        loader = image_loader()
        real = os.path.realpath(loader)
        empty = os.path.join(self.dir, "empty")
        with open(empty, "wb"):
            pass
        script = os.path.join(self.dir, "script")
        with open(script, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexit 0\n")
        unexecutable = os.path.join(self.dir, "unexecutable")
        shutil.copyfile(real, unexecutable)
        os.chmod(unexecutable, 0o644)
        for path in (empty, script):
            os.chmod(path, 0o755)
        exiting = self.compile("exiting", EXITING_LOADER, "-nostdlib", "-static-pie", "-fPIE", "-O2",
                               "-fno-stack-protector")
        cannot_run = f'the dynamic loader "{loader}" cannot run here '
        cases = [
            ("an empty file", empty, cannot_run + "(it is empty)"),
            ("a script", script, cannot_run + "(it is no program for this machine)"),
            ("mode 644", unexecutable, cannot_run + "(it is not executable)"),
            ("a program that exits 0", exiting,
             "the update image cannot start on this system (it ended with exit status 0 "
             "as it started)"),
        ]
        for label, stand_in, failure in cases:
            with self.subTest(label):
                # A mount namespace of its own, in which the loader is the
                # stand-in.
                proc = subprocess.run(
                    ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                     'mount --bind "$0" "$1" && shift && exec "$@"', stand_in, real,
                     self.exe, "update"],
                    env=clean_env(), input=b"n\n", capture_output=True, timeout=60, check=False)
                self.assert_failed(proc, failure)


if __name__ == "__main__":
    unittest.main()
