"""`tovak list`: every type key of the built-in collection, numbered."""

import unittest

from tovak_test import TempDirTest, catalogue, templates, type_key


def by_bytes(strings):
    return sorted(strings, key=lambda s: s.encode("utf-8"))


class ListTest(TempDirTest):

    def test_prints_every_type_key_sorted_and_numbered(self):
        keys = by_bytes(catalogue())
        expected = "".join(f"{n}: {key}\n" for n, key in enumerate(keys, 1))
        result = self.tovak("list")
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertEqual(result.stdout, expected)

    def test_shared_and_dotted_names_give_one_line_per_key(self):
        names = templates()
        self.assertEqual(len({type_key(n) for n in names}), len(names) - 1,
                         "the collection should have exactly one shared key")
        lines = self.tovak("list").stdout.splitlines()
        keys = [line.split(": ", 1)[1] for line in lines]
        self.assertEqual(len(keys), len(set(keys)))
        for key in ("go", "ecu", "c++"):
            self.assertIn(key, keys)
        for absent in ("go.allowlist", "ecu.test", "Go"):
            self.assertNotIn(absent, keys)
        self.assertLess(keys.index("c"), keys.index("c++"))
        self.assertLess(keys.index("c++"), keys.index("cakephp"))
        self.assertTrue(all(key == key.lower() for key in keys))


if __name__ == "__main__":
    unittest.main()
