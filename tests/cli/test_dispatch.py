"""Dispatch: which command runs, with which values, and the log records of
the front end."""

import os
import re
import shutil
import tempfile
import unittest

from tovak_test import ON_WINDOWS, WINDOWS, TempDirTest, clean_env, run

VERSION = b"tovak v0.0.8-08fb24a\n"
RECORD = re.compile(r"^\[\S+Z (\w+) +\S+\] ", re.M)


def logged(level, message):
    """The pattern of one whole log line of the front end."""
    return re.compile(r"^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ %-5s tovak::cli::cli\] %s$"
                      % (level, re.escape(message)), re.M)


def log_env(filter_text, **extra):
    return clean_env(TOVAK_LOG=filter_text, **extra)


class Version(unittest.TestCase):

    def test_version_and_its_flag(self):
        for args in (["version"], ["-v"], ["version", "--"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual((r.status, r.out, r.err), (0, VERSION, b""))


class Unlisted(unittest.TestCase):

    def test_fallback_line(self):
        cases = [
            (["foo", "bar"], '不支持命令"foo"\n'),
            (["Add", "go"], '不支持命令"Add"\n'),
            (["foo", "-h"], '不支持命令"foo"\n'),
            (["nope", "--help", "-x", b"\xff"], '不支持命令"nope"\n'),
            ([""], '不支持命令""\n'),
            (["-"], '不支持命令"-"\n'),
            (["--", "add", "x"], '不支持命令"add"\n'),
            (["--", "help"], '不支持命令"help"\n'),
            (["--", "--"], '不支持命令"--"\n'),
            (["--", "-h"], '不支持命令"-h"\n'),
            (['a"b\\c\td'], '不支持命令"a\\"b\\\\c\\td"\n'),
            (["it's"], '不支持命令"it\'s"\n'),
            (["添加"], '不支持命令"添加"\n'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual((r.status, r.stdout, r.err), (0, expected, b""))

    def test_debug_record(self):
        cases = [
            (["foo", "x"], '不支持命令 "foo" 及参数 ["x"]'),
            (["foo"], '不支持命令 "foo" 及参数 []'),
            (["foo", "a", "-h", ""], '不支持命令 "foo" 及参数 ["a", "-h", ""]'),
            (["bar", b"\xff", "it's", 'q"'], '不支持命令 "bar" 及参数 ["\\xFF", "it\\\'s", "q\\""]'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                if WINDOWS and any(isinstance(arg, bytes) for arg in args):
                    self.skipTest(ON_WINDOWS["not text"])
                r = run(*args, env=log_env("debug"))
                self.assertRegex(r.stderr, logged("DEBUG", message))
                self.assertEqual(r.stdout, '不支持命令"%s"\n' % args[0])

    def test_nothing_is_logged_by_default(self):
        for env in (clean_env(), log_env(""), log_env("info")):
            with self.subTest(env=env.get("TOVAK_LOG")):
                r = run("foo", "x", env=env)
                self.assertEqual(r.err, b"")
                self.assertEqual(r.stdout, '不支持命令"foo"\n')

    @unittest.skipIf(WINDOWS, ON_WINDOWS["command line"])
    def test_long_arguments(self):
        big = "y" * (128 * 1024 - 1)
        r = run("foo", *[big] * 8, env=log_env("debug"))
        self.assertEqual(r.stdout, '不支持命令"foo"\n')
        self.assertRegex(r.stderr, logged("DEBUG", '不支持命令 "foo" 及参数 [%s]' % ", ".join(['"%s"' % big] * 8)))
        r = run(big)
        self.assertEqual(r.stdout, '不支持命令"%s"\n' % big)


class Records(TempDirTest):
    """The records that tell what reached the command functions."""

    def test_values_are_logged_as_typed(self):
        cases = [
            (["add", "Go", "KOTLIN"], "info", "INFO", 'Adding ["Go", "KOTLIN"]'),
            (["add", "go", "go"], "info", "INFO", 'Adding ["go", "go"]'),
            (["add", "--", "-x", ""], "info", "INFO", 'Adding ["-x", ""]'),
            (["local", ".DS_Store", ".vscode/"], "info", "INFO", 'Adding [".DS_Store", ".vscode/"]'),
            (["-l", "A\tb"], "info", "INFO", 'Adding ["A\\tb"]'),
            (["show", "Go"], "debug", "DEBUG", 'Show ["Go"]'),
            (["search", "Ja"], "debug", "DEBUG", 'Search "Ja"'),
            (["search", 'J"a'], "debug", "DEBUG", 'Search "J\\"a"'),
        ]
        for args, filter_text, level, message in cases:
            with self.subTest(args=args):
                r = self.tovak(*args, env=log_env(filter_text))
                self.assertRegex(r.stderr, logged(level, message))

    def test_filters(self):
        # The longer prefix wins over the bare level.
        r = self.tovak("add", "go", env=log_env("info,tovak=error"))
        self.assertNotIn("Adding", r.stderr)
        r = self.tovak("add", "go", env=log_env("info,tovak::cli::cmd=off"))
        self.assertRegex(r.stderr, logged("INFO", 'Adding ["go"]'))
        # A message filter lets only matching records through.
        r = self.tovak("show", "Go", env=log_env("debug/Show"))
        self.assertRegex(r.stderr, logged("DEBUG", 'Show ["Go"]'))
        self.assertEqual([m.group(1) for m in RECORD.finditer(r.stderr)], ["DEBUG"])
        r = self.tovak("add", "go", env=log_env("debug/Show"))
        self.assertNotIn("Adding", r.stderr)
        # show and search are logged at debug only.
        r = self.tovak("show", "go", env=log_env("info"))
        self.assertNotIn("Show", r.stderr)

    def test_bad_filter_warns_and_keeps_the_default(self):
        r = self.tovak("version", env=log_env("a/b/c"))
        self.assertEqual(r.stderr, "warning: invalid logging spec 'a/b/c' (too many '/'s), ignoring it\n")
        self.assertEqual(r.out, VERSION)
        r = self.tovak("foo", env=log_env("debug,x=loud"))
        self.assertTrue(r.stderr.startswith("warning: invalid logging spec 'loud', ignoring it\n"))
        self.assertRegex(r.stderr, logged("DEBUG", '不支持命令 "foo" 及参数 []'))

    def test_filter_of_raw_bytes_names_a_target(self):
        # Not UTF-8, so no level: a target prefix that no record has.
        for text in (b"\xb2@\x01", b" \xe2\x80 ,\xff"):
            with self.subTest(text=text):
                r = self.tovak("version", env=log_env(os.fsdecode(text)))
                self.assertEqual((r.status, r.out, r.err), (0, VERSION, b""))

    def test_log_colours(self):
        r = self.tovak("foo", env=log_env("debug", TOVAK_LOG_STYLE="always"))
        self.assertRegex(r.err, rb"^\x1b\[90m\[\x1b\[0m\S+ \x1b\[34mDEBUG\x1b\[0m tovak::cli::cli\x1b\[90m\]\x1b\[0m ")
        r = self.tovak("foo", env=log_env("debug", TOVAK_LOG_STYLE="never", CLICOLOR_FORCE="1"))
        self.assertNotIn(b"\x1b", r.err)
        r = self.tovak("foo", env=log_env("debug", CLICOLOR_FORCE="1"))
        self.assertIn(b"\x1b[34mDEBUG", r.err)


class Values(TempDirTest):
    """What the command functions receive, seen through what they do."""

    def test_add_and_show_get_lower_case(self):
        other = tempfile.mkdtemp(prefix="tovak-test-")
        self.addCleanup(shutil.rmtree, other, True)
        upper = self.tovak("add", "RUST", "Go")
        lower = run("add", "rust", "go", cwd=other)
        self.assertEqual((upper.status, upper.out, upper.err), (lower.status, lower.out, lower.err))
        with open(os.path.join(other, ".gitignore"), "rb") as f:
            self.assertEqual(self.read(".gitignore"), f.read())
        upper = self.tovak("show", "GO")
        lower = self.tovak("show", "go")
        self.assertEqual((upper.status, upper.out, upper.err), (lower.status, lower.out, lower.err))

    def test_local_keeps_the_case(self):
        self.tovak("local", ".DS_Store")
        self.tovak("-l", "Thumbs.DB")
        lines = self.read(".gitignore").split(b"\n")
        self.assertIn(b".DS_Store", lines)
        self.assertIn(b"Thumbs.DB", lines)
        self.assertNotIn(b".ds_store", lines)

    def test_search_gets_lower_case_and_logs_it_as_typed(self):
        upper = self.tovak("search", "JA", env=clean_env(TOVAK_LOG="debug"))
        self.assertRegex(upper.stderr, logged("DEBUG", 'Search "JA"'))
        self.assertEqual((upper.status, upper.out), (0, self.tovak("search", "ja").out))


if __name__ == "__main__":
    unittest.main()
