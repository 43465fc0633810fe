"""`tovak search KEYWORD`: the type keys containing the keyword in any
letter case, numbered, with the match marked in bold red when colours are
on."""

import re
import unittest

from tovak_test import TempDirTest, catalogue, clean_env, run_tty

NO_MATCH = "没有找到任何匹配的忽略条目！\n"
MARK_START, MARK_END = "\x1b[1;31m", "\x1b[0m"


def expected_output(keyword, marked):
    # The keys are lower case; so is the keyword before it is looked for.
    keyword = keyword.lower()
    keys = sorted((k for k in catalogue() if keyword in k), key=lambda s: s.encode("utf-8"))
    if not keys:
        return NO_MATCH
    mark = MARK_START + keyword + MARK_END if marked else keyword
    return "".join(f"{n}: {key.replace(keyword, mark)}\n" for n, key in enumerate(keys, 1))


class SearchTest(TempDirTest):

    def test_lists_the_keys_that_contain_the_keyword(self):
        for keyword in ("go", "ja", "c", "script", "java", "test", "+", "o", "-", "_"):
            with self.subTest(keyword=keyword):
                result = self.tovak("search", keyword)
                self.assertEqual((result.status, result.stderr), (0, ""))
                self.assertEqual(result.stdout, expected_output(keyword, marked=False))

    def test_the_help_example_and_a_single_letter(self):
        self.assertEqual(self.tovak("search", "ja").stdout, "1: java\n2: ninja\n")
        keys = [line.split(": ", 1)[1] for line in self.tovak("search", "c").stdout.splitlines()]
        self.assertEqual(len(keys), sum("c" in k for k in catalogue()))
        self.assertLess(keys.index("c"), keys.index("c++"))
        self.assertLess(keys.index("c++"), keys.index("cakephp"))

    def test_the_empty_keyword_lists_every_key(self):
        result = self.tovak("search", "")
        self.assertEqual(result.stdout, expected_output("", marked=False))
        self.assertEqual(len(result.stdout.splitlines()), len(catalogue()))

    def test_the_keyword_ignores_case(self):
        # As the help says; the record of the search keeps what was typed.
        self.assertEqual(self.tovak("search", "Ja").stdout, "1: java\n2: ninja\n")
        for keyword in ("Go", "GO", "Java", "JAVA", "C", "C++", "RusT", "ScRiPt"):
            with self.subTest(keyword=keyword):
                result = self.tovak("search", keyword, env=clean_env(TOVAK_LOG="debug"))
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stdout, self.tovak("search", keyword.lower()).stdout)
                self.assertNotEqual(result.stdout, NO_MATCH)
                self.assertRegex(result.stderr, r"\] Search \"%s\"\n" % re.escape(keyword))
                # The mark covers the matching part of the key, in the key's case.
                marked = self.tovak("search", keyword, env=clean_env(CLICOLOR_FORCE="1"))
                self.assertEqual(marked.stdout, expected_output(keyword, marked=True))
                self.assertIn(MARK_START + keyword.lower() + MARK_END, marked.stdout)

    def test_keywords_that_match_nothing_print_the_message(self):
        # Neither texts nor the parts after a "." count.
        for keyword in ("allowlist", "ALLOWLIST", "ecu.test", "*.exe", " go", "go "):
            with self.subTest(keyword=keyword):
                result = self.tovak("search", keyword)
                self.assertEqual((result.status, result.stdout, result.stderr), (0, NO_MATCH, ""))

    def test_forced_colour_marks_every_occurrence_even_when_piped(self):
        # Any value but "0" forces, the empty one included.
        for extra in ({"CLICOLOR_FORCE": "1"}, {"CLICOLOR_FORCE": "1", "NO_COLOR": "1"},
                      {"CLICOLOR_FORCE": "yes", "CLICOLOR": "0"}, {"CLICOLOR_FORCE": ""}):
            for keyword in ("go", "o", "+", "c", ""):
                with self.subTest(env=extra, keyword=keyword):
                    result = self.tovak("search", keyword, env=clean_env(**extra))
                    self.assertEqual(result.stdout, expected_output(keyword, marked=True))

    def test_no_colour_when_piped_unless_forced(self):
        for extra in ({}, {"CLICOLOR": "1"}, {"CLICOLOR_FORCE": "0"}, {"TERM": "xterm-256color"}):
            with self.subTest(env=extra):
                result = self.tovak("search", "go", env=clean_env(**extra))
                self.assertEqual(result.stdout, expected_output("go", marked=False))

    def test_on_a_terminal_colour_follows_the_environment(self):
        cases = [
            ({}, True),
            ({"CLICOLOR": "1"}, True),
            ({"CLICOLOR_FORCE": "0"}, True),
            ({"TERM": "dumb"}, True),  # TERM plays no part in the marking decision
            ({"CLICOLOR": "0"}, False),
            ({"NO_COLOR": "1"}, False),
            ({"NO_COLOR": ""}, False),  # set, even empty
            ({"CLICOLOR_FORCE": "0", "NO_COLOR": "1"}, False),
            ({"CLICOLOR_FORCE": "1", "CLICOLOR": "0"}, True),
        ]
        for extra, marked in cases:
            with self.subTest(env=extra):
                env = clean_env(**{"TERM": "xterm-256color", **extra})
                result = run_tty("search", "go", cwd=self.dir, env=env, stderr_tty=False)
                self.assertEqual((result.status, result.err), (0, b""))
                self.assertEqual(result.out.decode("utf-8"), expected_output("go", marked))


if __name__ == "__main__":
    unittest.main()
