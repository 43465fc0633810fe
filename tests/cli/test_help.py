"""Help screens: their exact text and every way of asking for them."""

import re
import unittest

import screens
from tovak_test import ON_WINDOWS, WINDOWS, clean_env, run, run_tty

SGR = re.compile(rb"\x1b\[[0-9;]*m")

# Each screen with the command lines that ask for it (standard output,
# status 0) and those that get it in place of missing arguments (standard
# error, status 2).
WAYS = [
    (screens.TOP,
     [["-h"], ["--help"], ["help"], ["-h", "add"], ["--help", "-x"], ["-hx"]],
     [[], ["--"]]),
    (screens.ADD,
     [["add", "-h"], ["add", "--help"], ["add", "rust", "-h"], ["help", "add"], ["add", "-h", "-x"],
      ["add", "rust", "--help", "nope"]],
     [["add"], ["add", "--"]]),
    (screens.LOCAL,
     [["local", "-h"], ["-l", "--help"], ["-lh"], ["help", "local"], ["-l", ".DS_Store", "-h"]],
     [["local"], ["-l"], ["-l", "--"]]),
    (screens.LIST, [["list", "-h"], ["list", "--help"], ["help", "list"]], []),
    (screens.SHOW, [["show", "-h"], ["show", "go", "-h"], ["help", "show"]], [["show"], ["show", "--"]]),
    (screens.SEARCH, [["search", "-h"], ["search", "ja", "--help"], ["help", "search"]], [["search"]]),
    (screens.VERSION, [["version", "-h"], ["-v", "--help"], ["-vh"], ["help", "version"]], []),
    (screens.UPDATE, [["update", "-h"], ["update", "--help"], ["help", "update"]], []),
    (screens.HELP, [["help", "help"]], []),
]


def styled(*args, **extra):
    return run(*args, env=clean_env(CLICOLOR_FORCE="1", **extra))


class HelpScreens(unittest.TestCase):

    def test_every_way_of_asking(self):
        for screen, asked, missing in WAYS:
            for args in asked:
                with self.subTest(args=args):
                    r = run(*args)
                    self.assertEqual(r.stdout, screen)
                    self.assertEqual(r.err, b"")
                    self.assertEqual(r.status, 0)
            for args in missing:
                with self.subTest(args=args):
                    r = run(*args)
                    self.assertEqual(r.stderr, screen)
                    self.assertEqual(r.out, b"")
                    self.assertEqual(r.status, 2)

    @unittest.skipIf(WINDOWS, ON_WINDOWS["program name"])
    def test_usage_lines_use_the_name_the_program_was_started_under(self):
        cases = [
            ("/usr/local/bin/tovak", "tovak"),
            ("./gi", "gi"),
            ("gi/", "gi"),
            ("", "tovak"),
            ("/", "tovak"),
            (b"/opt/\xff", "tovak"),
        ]
        for argv0, name in cases:
            with self.subTest(argv0=argv0):
                r = run("-h", argv0=argv0)
                self.assertEqual(r.stdout, screens.TOP.replace("Usage: tovak", "Usage: " + name))
                r = run("-l", argv0=argv0)
                self.assertEqual(r.stderr, screens.LOCAL.replace("Usage: tovak", "Usage: " + name))
                self.assertEqual(r.status, 2)
                r = run("help", "help", argv0=argv0)
                self.assertEqual(r.stdout, screens.HELP.replace("Usage: tovak", "Usage: " + name))
                r = run("add", "-x", argv0=argv0)
                self.assertIn(("\nUsage: %s add <TYPE>...\n" % name).encode(), r.err)

    @unittest.skipIf(WINDOWS, ON_WINDOWS["program name"])
    def test_another_name_leaves_about_and_examples_alone(self):
        r = run("help", "search", argv0="gi")
        self.assertIn("Usage: gi search <TYPE>\n", r.stdout)
        self.assertIn("        tovak search ja\n", r.stdout)
        r = run(argv0="gi")
        self.assertTrue(r.stderr.startswith("tovak - 一款"))


class Styling(unittest.TestCase):

    def test_forced_colour_styles_without_changing_the_text(self):
        for screen, asked, missing in WAYS:
            for args in asked[:1]:
                with self.subTest(args=args):
                    r = styled(*args)
                    self.assertIn(b"\x1b[", r.out)
                    self.assertEqual(SGR.sub(b"", r.out).decode(), screen)
            for args in missing[:1]:
                with self.subTest(args=args):
                    r = styled(*args)
                    self.assertIn(b"\x1b[", r.err)
                    self.assertEqual(SGR.sub(b"", r.err).decode(), screen)

    def test_styled_help(self):
        b, u, r = "\x1b[1m", "\x1b[1m\x1b[4m", "\x1b[0m"
        self.assertEqual(styled("-vh").stdout,
                         f"查看版本号\n\n{u}Usage:{r} {b}tovak {{version|-v}}{r}\n\n"
                         f"{u}Options:{r}\n  {b}-h{r}, {b}--help{r}  Print help\n")
        top = styled("help").stdout
        self.assertIn(f"{u}Usage:{r} {b}tovak{r} <COMMAND>\n\n{u}Commands:{r}\n  {b}add{r}          添加", top)
        self.assertIn(f"\n  {b}local{r}, {b}-l{r}    手动", top)
        self.assertIn(f"\n  {b}help{r}         Print this", top)
        # About texts and examples are never styled.
        self.assertTrue(top.startswith("tovak - 一款快速生成 gitignore 条目的命令行工具\n\n\x1b"))
        self.assertTrue(top.endswith(screens.TOP[screens.TOP.index("\nExamples:"):]))
        add = styled("add").stderr
        self.assertIn(f"{u}Usage:{r} {b}tovak add{r} <TYPE>...\n\n{u}Arguments:{r}\n  <TYPE>...  项目", add)

    def test_styled_error(self):
        self.assertEqual(styled("add", "-x").stderr,
                         "\x1b[1;31merror:\x1b[0m unexpected argument '\x1b[1m\x1b[33m-x\x1b[0m' found\n\n"
                         "  \x1b[32mtip:\x1b[0m to pass '\x1b[1m\x1b[33m-x\x1b[0m' as a value, "
                         "use '\x1b[32m-- -x\x1b[0m'\n\n"
                         "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mtovak add\x1b[0m <TYPE>...\n\n"
                         "For more information, try '\x1b[1m--help\x1b[0m'.\n")

    def test_no_colour_wins_and_pipes_stay_plain(self):
        for env in [clean_env(), clean_env(NO_COLOR="1"), clean_env(NO_COLOR="1", CLICOLOR_FORCE="1"),
                    clean_env(CLICOLOR_FORCE="0")]:
            with self.subTest(env={k: env.get(k) for k in ("NO_COLOR", "CLICOLOR_FORCE")}):
                self.assertEqual(run("-h", env=env).stdout, screens.TOP)
                self.assertNotIn(b"\x1b", run("add", "-x", env=env).err)
                self.assertEqual(run(env=env).stderr, screens.TOP)

    def test_terminal(self):
        # Each stream is styled by whether it is itself a terminal.
        r = run_tty("-h", stdout_tty=True, stderr_tty=False)
        self.assertEqual(SGR.sub(b"", r.out).decode(), screens.TOP)
        self.assertIn(b"\x1b[1m\x1b[4mUsage:", r.out)
        r = run_tty("add", "-x", stdout_tty=False, stderr_tty=True)
        self.assertIn(b"\x1b[1;31merror:", r.err)
        self.assertEqual(r.status, 2)
        r = run_tty("show", stdout_tty=True, stderr_tty=False)
        self.assertEqual(r.err, screens.SHOW.encode())
        self.assertEqual(r.out, b"")
        r = run_tty("-h", env=clean_env(TERM="xterm-256color", NO_COLOR="1"))
        self.assertEqual(r.out, screens.TOP.encode())
        r = run_tty("-h", env=clean_env(TERM="dumb"))
        self.assertEqual(r.out, screens.TOP.encode())


if __name__ == "__main__":
    unittest.main()
