"""`tovak update` installs a release: every kind of release file, redirects,
the prompt, the temporary directory, the progress bar and the log records."""

import json
import os
import re
import stat
import subprocess
import unittest

import release_service as rs
from release_service import Route
from update_case import (SUCCESS, UpdateCase, run_with_stderr_on_terminal, setUpModule, tearDownModule)

# The namespaces and the release service, once for this module.
__all__ = ["setUpModule", "tearDownModule"]


class SuccessfulUpdate(UpdateCase):

    def test_every_kind_of_release_file(self):
        exe = rs.NEW_EXECUTABLE
        readme = b"read me\n"
        kinds = [
            ("tovak-0.0.9-x86_64-unknown-linux-gnu.tar.gz",
             lambda n: self.archives.tar(n, {"README.md": readme, "tovak": exe, "doc/tovak.1": readme})),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu.tgz",
             lambda n: self.archives.tar(n, {"tovak": exe})),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu.tar",
             lambda n: self.archives.tar(n, {"LICENSE": readme, "tovak": exe})),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu.zip",
             lambda n: self.archives.zip(n, {"README.md": readme, "tovak": exe})),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu-stored.zip",
             lambda n: self.archives.zip(n, {"tovak": exe}, ("-0",))),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu-bzip2.zip",
             lambda n: self.archives.zip(n, {"README.md": readme * 50, "tovak": exe + b"# padding\n" * 200},
                                         ("-Z", "bzip2"))),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu.gz", lambda n: self.archives.gzip(n, exe)),
            ("tovak-0.0.9-x86_64-unknown-linux-gnu", lambda n: self.archives.plain(n, exe)),
            ("tovak-linux-x86_64.tar.gz", lambda n: self.archives.tar(n, {"tovak": exe})),
        ]
        for name, build in kinds:
            with self.subTest(name):
                self.fresh_executable()
                path = build(name)
                if "bzip2" in name:
                    listing = subprocess.run(["unzip", "-v", path], capture_output=True, text=True).stdout
                    self.assertIn("BZip2", listing)
                served_name, url = self.serve_release_file(path)
                self.assert_updated(self.update(), served_name, url)

    def test_download_redirected_to_another_host_without_content_length(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name = os.path.basename(path)
        url = rs.asset_url(7)
        elsewhere = rs.download_url(name)
        with open(path, "rb") as f:
            body = f.read()
        self.serve([rs.release("v0.0.9", [(name, url)])], extra={
            url: Route(status=302, location=elsewhere),
            elsewhere: Route(body=body, content_length=False),
        })
        self.assert_updated(self.update(), name, url)

        query, asset, redirected = self.service.requested()
        self.assertEqual((query.path, query.headers["user-agent"], query.headers["accept"]),
                         (rs.RELEASES_PATH, "tovak/0.0.8", "*/*"))
        self.assertNotIn("authorization", query.headers)
        for request in (asset, redirected):
            self.assertEqual(request.headers["accept"], "application/octet-stream")
            self.assertEqual(request.headers["user-agent"], "tovak/0.0.8")
        self.assertEqual(redirected.host, f"{rs.DOWNLOAD_HOST}:{rs.DOWNLOAD_PORT}")
        self.assertEqual(redirected.port, rs.DOWNLOAD_PORT)

    def test_release_list_redirected_without_content_length(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name = os.path.basename(path)
        url = rs.asset_url(1)
        moved = rs.download_url("releases.json")
        with open(path, "rb") as f:
            body = f.read()
        self.service.reset({
            rs.RELEASES_URL: Route(status=301, location=moved),
            moved: Route(body=json.dumps([rs.release("v0.0.9", [(name, url)])]).encode(),
                          content_length=False),
            url: Route(body=body),
        })
        self.assert_updated(self.update(), name, url)

    def test_ten_redirects_in_a_row_are_followed(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name = os.path.basename(path)
        url = rs.asset_url(1)
        # asset -> hop0 -> ... -> hop8 -> file: ten redirects.
        hops = [rs.download_url(f"hop{i}") for i in range(9)]
        routes = {url: Route(status=302, location=hops[0])}
        for here, there in zip(hops, hops[1:]):
            routes[here] = Route(status=307, location=there)
        routes[hops[-1]] = Route(status=302, location=rs.download_url(name))
        with open(path, "rb") as f:
            routes[rs.download_url(name)] = Route(body=f.read())
        self.serve([rs.release("v0.0.9", [(name, url)])], extra=routes)
        self.assert_updated(self.update(), name, url)

    def test_answers_that_agree(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        # The end of input, and a "y" in either case with white space (more
        # answers in the unit tests of the prompt).
        for answer in (b"", b"  Y \n"):
            with self.subTest(answer=answer):
                self.fresh_executable()
                name, url = self.serve_release_file(path)
                self.assert_updated(self.update(stdin=answer), name, url)

    def test_temporary_directory_is_private_and_removed(self):
        seen = {}

        def look(_handler):
            entries = os.listdir(self.tmp)
            seen["entries"] = entries
            if len(entries) == 1:
                directory = os.path.join(self.tmp, entries[0])
                seen["mode"] = stat.S_IMODE(os.stat(directory).st_mode)
                seen["inside"] = os.listdir(directory)

        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name, url = self.serve_release_file(path, on_request=look)
        self.assert_updated(self.update(), name, url)
        self.assertEqual(len(seen["entries"]), 1, seen)
        self.assertRegex(seen["entries"][0], r"^\.tmp[A-Za-z0-9]{6}$")
        self.assertEqual(seen["mode"], 0o700)
        self.assertEqual(seen["inside"], [name])

    def test_a_symbolic_link_to_the_executable_replaces_its_target(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name, url = self.serve_release_file(path)
        link_dir = self.mkdir("links")
        link = os.path.join(link_dir, "tovak")
        os.symlink(self.exe, link)
        proc = self.update(exe=link)
        self.assert_updated(proc, name, url)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.listdir(link_dir), ["tovak"])

    def test_the_update_runs_under_the_command_line_given(self):
        # Read while the release file is being requested, by then from the
        # update image where tovak carries one.
        seen = {}

        def look(_handler):
            with open(f"/proc/{seen['pid']}/cmdline", "rb") as f:
                seen["cmdline"] = f.read()

        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name, url = self.serve_release_file(path, on_request=look)
        argv0 = os.path.relpath(self.exe, self.cwd)
        with subprocess.Popen([argv0, "update"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=self.cwd, env=self.env()) as child:
            seen["pid"] = child.pid
            out, err = child.communicate(b"y\n", timeout=120)
        self.assert_updated(subprocess.CompletedProcess(child.args, child.returncode, out, err), name, url)
        self.assertEqual(seen["cmdline"], argv0.encode() + b"\0update\0")

    def test_the_new_executable_is_on_disk_before_its_name_is(self):
        # A crash at any point must leave one whole executable: the new file
        # is flushed before the rename, the directory after it.
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        name, url = self.serve_release_file(path)
        log = os.path.join(self.dir, "calls")
        trace = ("strace", "-f", "-qq", "-y", "-o", log,
                 "-e", "trace=fsync,fdatasync,sync,syncfs,rename,renameat,renameat2")
        # (LeakSanitizer, in the sanitized build, cannot work under a tracer.)
        env = self.env(ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:exitcode=99")
        self.assert_updated(self.update(prefix=trace, env=env), name, url)

        directory = os.path.realpath(self.bin_dir)
        with open(log, encoding="utf-8") as f:
            calls = [re.sub(r"^\d+ +", "", line.rstrip("\n")) for line in f if directory in line]
        temporary = re.escape(directory) + r"/\.tovak\.__temp__[A-Za-z0-9]{6}"
        exe = re.escape(os.path.join(directory, "tovak"))
        expected = [
            rf"fsync\(\d+<{temporary}>\) = 0",
            rf"(rename\(\"{temporary}\", \"{exe}\"|"
            rf"renameat2?\(AT_FDCWD, \"{temporary}\", AT_FDCWD, \"{exe}\"(, 0)?)\) = 0",
            rf"fsync\(\d+<{re.escape(directory)}>\) = 0",
        ]
        self.assertEqual(len(calls), len(expected), calls)
        for call, pattern in zip(calls, expected):
            self.assertRegex(call, f"^{pattern}$")

    def test_progress_bar_is_drawn_on_a_terminal_only_when_the_size_is_known(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        size = os.path.getsize(path)
        for content_length in (True, False):
            with self.subTest(content_length=content_length):
                self.fresh_executable()
                self.serve_release_file(path, content_length=content_length)
                status, out, err = run_with_stderr_on_terminal([self.exe, "update"], self.env(TERM="xterm"),
                                                               self.cwd, b"y\n")
                self.assertEqual(status, 0, err)
                self.assertTrue(out.endswith(SUCCESS.encode()))
                if not content_length:
                    self.assertEqual(err, b"")
                    continue
                final = (rf"\r\[\d\d:\d\d:\d\d\] \[={{40}}\] {size} B/{size} B \(0s\) Done\x1b\[K\n$").encode()
                self.assertRegex(err, final)
                # Every draw starts at the line's start and is one line.
                self.assertTrue(err.startswith(b"\r["))
                self.assertEqual(err.count(b"\n"), 1)

    def test_log_records(self):
        path = self.archives.tar("tovak-x86_64-unknown-linux-gnu.tar.gz", {"tovak": rs.NEW_EXECUTABLE})
        self.serve_release_file(path)
        proc = self.update(env=self.env(TOVAK_LOG="debug"))
        self.assertEqual(proc.returncode, 0)
        records = [re.sub(r"^\[\S+ ", "[", line) for line in proc.stderr.decode().splitlines()]
        for record in ("[INFO  tovak::updater] 开始更新，当前版本: 0.0.8",
                       "[DEBUG tovak::updater::install] Detected .tar.gz archive",
                       "[DEBUG tovak::updater::install] Detected archive type: Tar(gzip)",
                       "[DEBUG tovak::updater::install] Extracting from tar",
                       "[DEBUG tovak::updater::install] Archive path: \"tovak\""):
            self.assertIn(record, records)

        self.fresh_executable()
        self.service.reset({})
        proc = self.update(env=self.env(TOVAK_LOG="tovak::cli::cmd=debug"))
        failure = f"NetworkError: api request failed with status: 404 - for: \"{rs.RELEASES_URL}\""
        lines = proc.stderr.decode().splitlines()
        self.assertEqual(lines[0], f"更新失败: {failure}")
        self.assertRegex(lines[1], r"^\[\S+Z DEBUG tovak::cli::cmd\] Update error: " + re.escape(failure) + "$")
        self.assertEqual(len(lines), 2)


if __name__ == "__main__":
    unittest.main()
