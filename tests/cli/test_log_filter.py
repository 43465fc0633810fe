"""The log filter variable is outside input: whatever it holds, up to the
size the environment allows, the program runs its command and ends, with at
most a warning about the filter."""

import itertools
import os
import random
import re
import resource
import subprocess
import tempfile
import unittest

from tovak_test import BIN, EMULATED, ON_WINDOWS, SANITIZED, WINDOWS, clean_env, command

VERSION = b"tovak v0.0.8-08fb24a\n"
# The longest value one environment string can hold (MAX_ARG_STRLEN, with
# "TOVAK_LOG=" and the final NUL).
LONGEST = 32 * 4096 - len("TOVAK_LOG=") - 1
# The longest single argument.
LONGEST_ARGUMENT = 32 * 4096 - 1
TOO_LARGE = "warning: invalid regex filter - pattern too large - compile failed, ignoring it\n"
# Generous: each run here takes milliseconds; only a hang comes near it.
HANG = 60


def tovak(filter_text, *args, stack_kb=None, memory_mb=None):
    """Runs tovak with the filter variable set; `stack_kb` limits the stack
    the way `ulimit -s` does, `memory_mb` its address space (`ulimit -v`)."""
    def limit():
        if stack_kb is not None:
            resource.setrlimit(resource.RLIMIT_STACK, (stack_kb * 1024, stack_kb * 1024))
        if memory_mb is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
    return subprocess.run(command(BIN, *args), env=clean_env(TOVAK_LOG=filter_text), preexec_fn=limit,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=HANG)


def record(message):
    return re.compile(r"^\[\S+Z DEBUG tovak::cli::cli\] %s\n" % re.escape(message), re.M)


class LongPatterns(unittest.TestCase):

    def test_no_length_crashes_the_program(self):
        # Once one stack frame per character; 15,000 characters were enough
        # under a 1 MB stack.
        cases = [
            ("a" * 90000, TOO_LARGE),
            ("a" * LONGEST, TOO_LARGE),
            ("(" * 90000, TOO_LARGE),
            ("(" * 8000, "warning: invalid regex filter - missing ): " + "(" * 8000 + ", ignoring it\n"),
            ("(a" * 43000 + ")" * 43000, TOO_LARGE),
            ("a" * 3000, ""),
            ("(a" * 1000 + ")" * 1000, ""),
            ("(?:" * 32000 + ")" * 32000, TOO_LARGE),
            ("(" * 2000 + ")" * 2000, ""),
        ]
        for pattern, warning in cases:
            text = ("debug/" + pattern)[:LONGEST]
            for stack_kb in (None, 1024):
                with self.subTest(pattern=pattern[:12], length=len(pattern), stack_kb=stack_kb):
                    r = tovak(text, "version", stack_kb=stack_kb)
                    self.assertEqual((r.returncode, r.stdout), (0, VERSION))
                    self.assertTrue(r.stderr.decode().startswith(warning), r.stderr[:200])
                    self.assertEqual(r.stderr.count(b"\n"), 1 if warning else 0)

    def test_a_long_pattern_still_filters(self):
        word = "x" * 3000
        r = tovak("debug/" + word, "foo", "a" + word)
        self.assertRegex(r.stderr.decode(), record('不支持命令 "foo" 及参数 ["a%s"]' % word))
        r = tovak("debug/" + word, "foo", "x" * 2999)
        self.assertEqual((r.returncode, r.stderr), (0, b""))


class CatastrophicPatterns(unittest.TestCase):

    @unittest.skipIf(WINDOWS, ON_WINDOWS["command line"])
    def test_no_pattern_stalls_on_a_long_message(self):
        # Each took exponential time (or a stack frame per character) on a
        # message of a few thousand characters.
        long_a = "a" * LONGEST_ARGUMENT
        cases = [
            ("(a|a)*b", [long_a], False),
            ("(a*)*$", [long_a], True),
            ("(a|aa)+c", [long_a] * 4, False),
            ("(x+x+)+y", ["x" * LONGEST_ARGUMENT] * 4, False),
            ("(?:a?){1000}a{1000}b", [long_a] * 4, False),
            ("^(\\w+\\s?)*$", ["word " * 20000 + "!"], False),
        ]
        for pattern, args, shown in cases:
            with self.subTest(pattern=pattern):
                r = tovak("debug/" + pattern, "foo", *args)
                self.assertEqual((r.returncode, r.stdout), (0, '不支持命令"foo"\n'.encode()))
                self.assertEqual(r.stderr.startswith(b"["), shown, r.stderr[:100])


class CostlyPatterns(unittest.TestCase):
    # Within 64 MB of address space, which the process's peak memory stays
    # far below. The sanitizers reserve terabytes of address space up front,
    # and qemu's emulator 128 MB for its translation buffer: those builds run
    # the same cases without the limit.
    MEMORY_MB = None if SANITIZED or EMULATED else 64

    def test_patterns_that_expand_beyond_the_budget_are_refused(self):
        # Once seconds and up to 600 MB before RE2 refused them, or accepted
        # after as long.
        classes = "[\\pL\\pN\\pP\\pS]"
        cases = [
            classes + "{1000}" + classes + "{1000}" + classes + "{1000}",
            "\\pL{1000}",
            "\\pL" * 2700,
            "a{1000}" * 800,
            "(?i)" + "[\\pL\\pN\\pP\\pS]" * 560,
            "[ab]{1000}" * 5,
        ]
        for pattern in cases:
            with self.subTest(pattern=pattern[:40], length=len(pattern)):
                r = tovak("trace/" + pattern, "version", memory_mb=self.MEMORY_MB)
                self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (0, VERSION, TOO_LARGE))

    @unittest.skipIf(WINDOWS, ON_WINDOWS["command line"])
    def test_a_pattern_that_defeats_the_dfa_on_a_long_record(self):
        # Accepted, then searched for in the record of 1.9 MB that names the
        # words: once half a minute, now only in its first few thousand
        # bytes. No type matches, so nothing is written.
        rng = random.Random(19)
        words = ["".join(rng.choice("ab") for _ in range(100000)) for _ in range(19)]
        with tempfile.TemporaryDirectory() as work:
            def limit():
                if self.MEMORY_MB is not None:
                    resource.setrlimit(resource.RLIMIT_AS, (self.MEMORY_MB << 20, self.MEMORY_MB << 20))
            r = subprocess.run(command(BIN, "add", *words), cwd=work, capture_output=True, timeout=HANG,
                               env=clean_env(TOVAK_LOG="trace/[ab]*a[ab]{1000}[ab]{1000}[ab]{950}c"),
                               preexec_fn=limit)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertEqual(r.stdout.decode(), "\n本次成功更新 0 个忽略条目\n\n")
            self.assertEqual(os.listdir(work), [])


class ManyDirectives(unittest.TestCase):

    def test_a_full_variable_of_directives(self):
        # Distinct prefixes of up to three characters, as many as fit, then
        # the one that decides. Each directive once re-sorted all the others.
        chars = [chr(c) for c in range(0x21, 0x7F) if chr(c) not in ",/="]
        names = (''.join(t) for n in (1, 2, 3) for t in itertools.product(chars, repeat=n))
        pieces, size = [], 0
        for name in names:
            if size + len(name) + 1 > LONGEST - 100:
                break
            pieces.append(name)
            size += len(name) + 1
        self.assertGreater(len(pieces), 33000)
        text = ",".join(pieces + ["tovak::cli=debug"])
        r = tovak(text, "foo", "x")
        self.assertEqual(r.stdout, '不支持命令"foo"\n'.encode())
        # "t" and "to" (all levels) are among the prefixes, but the longest
        # one decides.
        self.assertRegex(r.stderr.decode(), record('不支持命令 "foo" 及参数 ["x"]'))
        self.assertEqual(r.stderr.count(b"\n"), 1)


if __name__ == "__main__":
    unittest.main()
