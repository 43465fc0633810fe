"""Usage errors: exact standard error, status 2, nothing on standard output."""

import unittest

import screens
from tovak_test import ON_WINDOWS, WINDOWS, run

MORE = screens.MORE
TOP = "\n\nUsage: tovak <COMMAND>" + MORE
ADD = "\n\nUsage: tovak add <TYPE>..." + MORE
LOCAL = "\n\nUsage: tovak {local|-l} <FILE>..." + MORE
SHOW = "\n\nUsage: tovak show <TYPE>" + MORE
SEARCH = "\n\nUsage: tovak search <TYPE>" + MORE
SIMILAR = "  tip: a similar argument exists: '--help'"
HELP_VALUE = "error: unexpected value '%s' for '--help' found; no more were expected"
UTF8 = "error: invalid UTF-8 was detected in one or more arguments"
R = "\ufffd"


def unexpected(arg):
    return "error: unexpected argument '%s' found" % arg


def pass_tip(arg):
    return "\n\n  tip: to pass '%s' as a value, use '-- %s'" % (arg, arg)


CASES = [
    # Options nobody defined; only commands with a value get the "--" tip.
    (["-V"], unexpected("-V") + TOP),
    (["--version"], unexpected("--version") + TOP),
    (["-x", "add"], unexpected("-x") + TOP),
    (["add", "-x"], unexpected("-x") + pass_tip("-x") + ADD),
    (["add", "rust", "-x", "-h"], unexpected("-x") + pass_tip("-x") + ADD),
    (["add", "-xyz"], unexpected("-x") + pass_tip("-x") + ADD),
    (["add", "--foo=bar"], unexpected("--foo") + pass_tip("--foo") + ADD),
    (["local", "-1"], unexpected("-1") + pass_tip("-1") + LOCAL),
    (["-lx"], unexpected("-x") + pass_tip("-x") + LOCAL),
    (["-l", "-v"], unexpected("-v") + pass_tip("-v") + LOCAL),
    (["show", "go", "-x"], unexpected("-x") + pass_tip("-x") + SHOW),
    (["search", "--x"], unexpected("--x") + pass_tip("--x") + SEARCH),
    (["-vl"], unexpected("-l") + "\n\nUsage: tovak {version|-v}" + MORE),
    (["update", "--force"], unexpected("--force") + "\n\nUsage: tovak update" + MORE),
    (["list", "-a"], unexpected("-a") + "\n\nUsage: tovak list" + MORE),
    # A value too many: no tip, also after "--".
    (["show", "go", "kotlin"], unexpected("kotlin") + SHOW),
    (["show", "--", "go", "-x"], unexpected("-x") + SHOW),
    (["search", "a", "b"], unexpected("b") + SEARCH),
    (["list", "foo"], unexpected("foo") + "\n\nUsage: tovak list" + MORE),
    (["list", "--", "--"], unexpected("--") + "\n\nUsage: tovak list" + MORE),
    (["-v", "x"], unexpected("x") + "\n\nUsage: tovak {version|-v}" + MORE),
    (["update", "now"], unexpected("now") + "\n\nUsage: tovak update" + MORE),
    # Misspelt --help: the usage line stays the command's; where a value is
    # taken the "--" tip comes first and the similar option only after it.
    (["--hel"], unexpected("--hel") + "\n\n" + SIMILAR + TOP),
    (["--he"], unexpected("--he") + "\n\n" + SIMILAR + TOP),
    (["list", "--hepl"], unexpected("--hepl") + "\n\n" + SIMILAR + "\n\nUsage: tovak list" + MORE),
    (["add", "--halp"], unexpected("--halp") + pass_tip("--halp") + "\n" + SIMILAR + ADD),
    (["add", "--hepl"], unexpected("--hepl") + pass_tip("--hepl") + "\n" + SIMILAR + ADD),
    (["-l", "--hlep"], unexpected("--hlep") + pass_tip("--hlep") + "\n" + SIMILAR + LOCAL),
    (["show", "--Help"], unexpected("--Help") + pass_tip("--Help") + "\n" + SIMILAR + SHOW),
    (["search", "go", "--hep"], unexpected("--hep") + pass_tip("--hep") + "\n" + SIMILAR + SEARCH),
    (["--help=x"], HELP_VALUE % "x" + TOP),
    (["add", "--help=x"], HELP_VALUE % "x" + pass_tip("--help=x") + ADD),
    (["search", "--help="], HELP_VALUE % "" + pass_tip("--help=") + SEARCH),
    (["update", "--help=1"], HELP_VALUE % "1" + "\n\nUsage: tovak update" + MORE),
    # help walks names only.
    (["help", "nope"], "error: unrecognized subcommand 'nope'" + TOP),
    (["help", "-l"], "error: unrecognized subcommand '-l'" + TOP),
    (["help", "Add"], "error: unrecognized subcommand 'Add'" + TOP),
    (["help", "add", "rust"], "error: unrecognized subcommand 'rust'" + ADD),
    (["help", "local", "-h"], "error: unrecognized subcommand '-h'" + LOCAL),
    (["help", "help", "add"], "error: unrecognized subcommand 'add'\n\nUsage: tovak help [COMMAND]...\n"),
    # Bytes that are not UTF-8.
    ([b"\xff"], UTF8 + TOP),
    ([b"ad\xc3"], UTF8 + TOP),
    (["add", "go", b"\xff"], UTF8 + ADD),
    (["add", b"\xff", "-h"], UTF8 + ADD),
    (["-l", "--", b"\xed\xa0\x80"], UTF8 + LOCAL),
    (["show", b"\xc0\xaf"], UTF8 + SHOW),
    (["add", b"\xff", "-x"], unexpected("-x") + pass_tip("-x") + ADD),
    (["show", b"\xff", "b"], unexpected("b") + SHOW),
    (["add", b"-\xff"], unexpected("-" + R) + pass_tip("-" + R) + ADD),
    ([b"-l\xe4\xb8"], unexpected("-" + R) + pass_tip("-" + R) + LOCAL),
    ([b"--\xffx=y"], unexpected("--" + R + "x") + TOP),
    (["help", b"a\xffb"], "error: unrecognized subcommand 'a%sb'" % R + TOP),
]


class UsageErrors(unittest.TestCase):

    def test_table(self):
        for args, expected in CASES:
            with self.subTest(args=args):
                if WINDOWS and expected.startswith(UTF8):
                    self.skipTest(ON_WINDOWS["not text"])
                r = run(*args)
                self.assertEqual(r.stderr, expected)
                self.assertEqual(r.out, b"")
                self.assertEqual(r.status, 2)

    @unittest.skipIf(WINDOWS, ON_WINDOWS["command line"])
    def test_long_arguments(self):
        # Linux passes arguments of up to 128 KiB with the terminating NUL.
        big = "x" * (128 * 1024 - 3)
        r = run("add", "-" + big)
        self.assertEqual(r.stderr, unexpected("-x") + pass_tip("-x") + ADD)
        r = run("--" + big)
        self.assertEqual(r.stderr, unexpected("--" + big) + TOP)
        r = run("help", "add", big)
        self.assertEqual(r.stderr, "error: unrecognized subcommand '%s'" % big + ADD)
        r = run("show", "a", *[big] * 8)
        self.assertEqual(r.stderr, unexpected(big) + SHOW)
        r = run("add", *[big] * 7, b"\xff" * (128 * 1024 - 1))
        self.assertEqual(r.stderr, UTF8 + ADD)
        r = run("--" + "\xe9" * 60000 + "\xff")
        self.assertEqual(r.status, 2)


if __name__ == "__main__":
    unittest.main()
