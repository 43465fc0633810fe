"""`tovak show TYPE`: the entry lines of one type, sorted and numbered."""

import unittest

from tovak_test import TempDirTest, catalogue, entry_lines, templates

NO_MATCH = "没有找到任何匹配的忽略条目！请通过 tovak search <TYPE> 确认是否支持\n"


def numbered(lines):
    return "".join(f"{n}: {line}\n" for n, line in enumerate(lines, 1))


class ShowTest(TempDirTest):

    def assert_shows(self, value, expected_stdout):
        result = self.tovak("show", value)
        self.assertEqual((result.status, result.stderr, result.stdout), (0, "", expected_stdout), value)

    def test_types_show_their_entry_lines(self):
        # The templates whose texts test line splitting, "\r", comments and
        # white space, and the first and last keys. (test_add writes every
        # template's lines at once.)
        cat = catalogue()
        keys = sorted(cat)
        lines_of = {k: cat[k].replace("\r\n", "\n").split("\n") for k in keys}
        kinds = [
            [k for k in keys if "\r" in cat[k]],
            [k for k in keys if not cat[k].endswith("\n")][:3],
            [k for k in keys if any(l.strip() and l != l.strip() for l in lines_of[k])][:5],
            [k for k in keys if any(l.lstrip().startswith("#") and not l.startswith("#") for l in lines_of[k])][:3],
            keys[:2], keys[-2:], ["rust", "go", "c++"],
        ]
        for kind in kinds:
            self.assertTrue(kind)
        for key in sorted({k for kind in kinds for k in kind}):
            with self.subTest(key=key):
                lines = entry_lines(cat[key])
                self.assertTrue(lines)
                self.assert_shows(key, numbered(lines))

    def test_type_names_are_case_insensitive(self):
        expected = numbered(entry_lines(catalogue()["rust"]))
        for value in ("rust", "Rust", "RUST", "rUsT"):
            self.assert_shows(value, expected)

    def test_names_that_match_no_key_print_the_message(self):
        for value in ("nosuchtype", "go.allowlist", "ecu.test", "Go.AllowList", " rust", "rust ",
                      "", "#", "rust\njava", "rus"):
            self.assert_shows(value, NO_MATCH)

    def test_shared_keys_resolve_to_the_name_without_a_dot(self):
        names = templates()
        self.assert_shows("go", numbered(entry_lines(names["Go"])))
        self.assert_shows("ecu", numbered(entry_lines(names["ecu.test"])))

    def test_lines_with_leading_blanks_keep_them_and_sort_first(self):
        out = self.tovak("show", "license").stdout
        texts = [line.split(": ", 1)[1] for line in out.splitlines()]
        blank_led = [t for t in texts if t.startswith(" ")]
        self.assertTrue(blank_led, "the licence text has indented lines")
        self.assertEqual(texts[:len(blank_led)], blank_led)
        self.assertTrue(all(not t.startswith(" ") for t in texts[len(blank_led):]))

    def test_lines_already_in_the_ignore_file_are_shown_all_the_same(self):
        lines = entry_lines(catalogue()["rust"])
        self.write(".gitignore", "\n".join(lines) + "\n")
        self.assert_shows("rust", numbered(lines))


if __name__ == "__main__":
    unittest.main()
