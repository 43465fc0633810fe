"""ARCHITECTURE.md against the code: every source file under src/ and
tools/ and every namespace of src/ is named in the map, which counts the
namespaces right; every path the map and the build's comments name exists;
and the facts that the map, the README and CONTRIBUTING.md state agree with
the one place that defines each (the glibc floor and the library minimums in
cmake/Libraries.cmake, the unit tests left out under emulation in
tests/CMakeLists.txt, the builds in scripts/test).

A file is named when the map writes, anywhere in its text, the end of the
file's path (`src/cli/cli.cpp`, `cli/cli.cpp` or `cli.cpp`) or the same with
the file name's first dot and what follows replaced by ".*" (`cli.*`, which
names the pair cli.hpp and cli.cpp), as long as that form fits no other file:
where two directories hold files of one name, the map must say which."""

import collections
import glob
import os
import re
import unittest

from tovak_test import BUILD_DIR, SOURCE_DIR

MAP = os.path.join(SOURCE_DIR, "ARCHITECTURE.md")
SOURCE_ROOTS = ("src", "tools")
# Namespaces that src/ declares for other libraries: fmt's own (the compiled
# part of fmt, src/util/fmt_library.cpp) and RE2's (a forward declaration).
FOREIGN_NAMESPACES = {"detail", "re2"}


def source_files(root=SOURCE_DIR):
    """The files under src/ and tools/, as paths relative to `root`."""
    found = []
    for top in SOURCE_ROOTS:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                found.append(os.path.relpath(os.path.join(directory, name), root))
    return sorted(found)


def forms(path):
    """The ways the map may name the file at `path`: each end of its path,
    with the file name whole or as `stem.*`."""
    parts = path.split("/")
    stem = parts[-1].split(".")[0] + ".*"
    result = set()
    for k in range(1, len(parts) + 1):
        head = parts[-k:-1]
        result.add("/".join(head + [parts[-1]]))
        result.add("/".join(head + [stem]))
    return result


def identity(path):
    """The directory and the name up to the first dot of the file at `path`."""
    directory, name = os.path.split(path)
    return directory, name.split(".")[0]


def words(text):
    """The path-like words of `text` (a sentence's final "." dropped)."""
    return {w if w.endswith(".*") else w.rstrip(".")
            for w in re.findall(r"[A-Za-z0-9_./*:-]+", text)}


def unnamed_files(map_text, files):
    """The `files` that `map_text` does not name, in order."""
    # Which names (directory and stem) each form fits: `cli.*` fits cli.hpp
    # and cli.cpp, the files of one name, and names both.
    owners = collections.defaultdict(set)
    for path in files:
        for form in forms(path):
            owners[form].add(identity(path))
    written = words(map_text)
    return [path for path in files
            if not any(len(owners[form]) == 1 and form in written for form in forms(path))]


def declared_namespaces(root=SOURCE_DIR):
    """Each named namespace that a file under src/ opens."""
    names = set()
    for path in source_files(root):
        if not path.startswith("src/"):
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            names.update(re.findall(r"^\s*namespace\s+([A-Za-z_][\w:]*)\s*\{", f.read(), re.M))
    return names - FOREIGN_NAMESPACES


def read(*path):
    with open(os.path.join(SOURCE_DIR, *path), encoding="utf-8") as f:
        return f.read()


# The top directories of the tree that a document's paths lead into.
TREE_DIRECTORIES = ("src", "tools", "tests", "cmake", "scripts", "bench", "fuzz", "packaging",
                    "man", "completions")


def missing_paths(text, root=SOURCE_DIR):
    """The paths into the tree that `text` writes and that lead nowhere; a
    `*` is a pattern, a `<placeholder>` stands for any name."""
    missing = []
    for path in re.findall(r"(?<![\w./-])((?:%s)/[A-Za-z0-9_.*<>/-]*)" % "|".join(TREE_DIRECTORIES),
                           text):
        path = path.rstrip(".")
        pattern = re.sub(r"<[^>]*>", "*", path)
        if not glob.glob(os.path.join(root, pattern)) and path not in missing:
            missing.append(path)
    return missing


def anchors(text):
    """The link targets of the headings of the Markdown `text`, as GitHub
    makes them ("## How to ..." is #how-to-)."""
    found = set()
    fenced = False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#+ ", line):
            title = line.lstrip("#").strip().lower()
            found.add(re.sub(r"[^\w -]", "", title).replace(" ", "-"))
    return found


def broken_links(text, document, target_texts):
    """The links of `text` (the document named `document`) to a heading of
    another document, or of itself, that has no such heading."""
    broken = []
    for target, anchor in re.findall(r"\]\(([\w.]*)#([\w-]+)\)", text):
        if anchor not in anchors(target_texts[target or document]):
            broken.append(f"{target or document}#{anchor}")
    return broken


def runtime_libraries(text):
    """The libraries of cmake/Libraries.cmake's `text`: name to a dict of
    its fields (NAME, VERSION, SONAME, DEB, DEB_VERSION)."""
    libraries = {}
    for call in re.findall(r"^tovak_runtime_library\(([^)]*)\)", text, re.M):
        words = call.split()
        fields = dict(zip(words[1::2], words[2::2]))
        fields.setdefault("DEB_VERSION", fields["VERSION"])
        libraries[fields["NAME"]] = fields
    return libraries


def glibc_floor(text):
    return re.search(r'^set\(TOVAK_GLIBC_FLOOR "([^"]+)"\)', text, re.M).group(1)


def stated_glibc_versions(text):
    """The versions that `text` gives the GNU C library that `update` needs,
    in the forms of the test case below."""
    return re.findall(r"(?:GNU C library|glibc)[ (a-z]*?(\d+\.\d+(?:\.\d+)?)", text)


NUMBERS = {"no": 0, "one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7,
           "eight": 8, "nine": 9, "ten": 10}


def number(word):
    return int(word) if word.isdigit() else NUMBERS[word.lower()]


def emulation_exclusions(text):
    """The unit tests that tests/CMakeLists.txt's `text` leaves out under
    emulation (the negative TEST_FILTER of the cross build)."""
    cross = text[text.index("if(CMAKE_CROSSCOMPILING)"):]
    pattern = re.search(r'TEST_FILTER "-([^"]*)"', cross).group(1)
    return pattern.split(":")


def scripts_test_builds(text):
    """The build directories that scripts/test's `text` runs ctest in."""
    return sorted(set(re.findall(r'cd "\$root/(build[\w-]*)"', text)))


class ArchitectureMapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MAP, encoding="utf-8") as f:
            cls.map = f.read()

    def test_every_source_file_is_named(self):
        files = source_files()
        self.assertGreater(len(files), 50)
        missing = unnamed_files(self.map, files)
        if missing:
            self.fail("ARCHITECTURE.md does not name these files (add each to the module map, by "
                      "path, file name or name.*):\n  " + "\n  ".join(missing))

    def test_every_namespace_is_named_and_counted(self):
        namespaces = declared_namespaces()
        missing = sorted(n for n in namespaces if f"`{n}`" not in self.map)
        if missing:
            self.fail("ARCHITECTURE.md does not name these namespaces (in backticks):\n  "
                      + "\n  ".join(missing))
        count = re.search(r"There are (\d+) namespaces", self.map)
        self.assertIsNotNone(count, "the module map no longer says how many namespaces there are")
        self.assertEqual(int(count.group(1)), len(namespaces), sorted(namespaces))

    def test_every_path_it_names_exists(self):
        # The map, and the comments of the build, which the map sends the
        # reader to.
        documents = ["ARCHITECTURE.md", "CONTRIBUTING.md", "CMakeLists.txt"]
        documents += sorted(os.path.relpath(p, SOURCE_DIR)
                            for p in glob.glob(os.path.join(SOURCE_DIR, "cmake", "*.cmake")))
        for document in documents:
            with self.subTest(document):
                self.assertEqual(missing_paths(read(document)), [])

    def test_every_link_to_a_heading_leads_to_one(self):
        documents = {name: read(name) for name in ("README.md", "CONTRIBUTING.md", "ARCHITECTURE.md")}
        for name, text in documents.items():
            with self.subTest(name):
                self.assertEqual(broken_links(text, name, documents), [])

    def test_what_counts_as_a_broken_link(self):
        texts = {"A.md": "# Title\n## How to ...\n```sh\n# not a heading\n```\n",
                 "B.md": "# B's own\n[a](A.md#how-to-), [b](#bs-own), [c](A.md#not-a-heading), [d](#x)"}
        self.assertEqual(broken_links(texts["B.md"], "B.md", texts), ["A.md#not-a-heading", "B.md#x"])

    def test_what_counts_as_a_missing_path(self):
        cases = [
            ("`src/cli/cli.cpp`, `src/updater/libraries/*_api.cpp` and `tests/<area>/test_*.py`.", []),
            ("`src/update_image_libc.cpp` and cmake/OldGlibc.cmake", ["src/update_image_libc.cpp"]),
            ("build/src/nothing, a/src/nothing", []),
        ]
        for text, want in cases:
            with self.subTest(text):
                self.assertEqual(missing_paths(text), want)


    def test_what_counts_as_naming_a_file(self):
        files = ["src/cli/cli.cpp", "src/cli/cli.hpp", "src/cli/parser/help.cpp",
                 "src/util/text.cpp", "tools/text.cpp", "src/build_info.hpp.in"]
        cases = [
            ("`cli.*`", ["src/cli/parser/help.cpp", "src/util/text.cpp", "tools/text.cpp",
                         "src/build_info.hpp.in"]),
            ("`cli.cpp` and `help.cpp`.", ["src/cli/cli.hpp", "src/util/text.cpp",
                                           "tools/text.cpp", "src/build_info.hpp.in"]),
            # A name two directories share names neither; a path does.
            ("`text.cpp`, `parser/help.*`", ["src/cli/cli.cpp", "src/cli/cli.hpp",
                                             "src/util/text.cpp", "tools/text.cpp",
                                             "src/build_info.hpp.in"]),
            ("`util/text.*`, `tools/text.cpp`, `build_info.*` (`src/cli/cli.hpp`)",
             ["src/cli/cli.cpp", "src/cli/parser/help.cpp"]),
            ("`cli.` or `cli` or `cli.c*`", files),
        ]
        for text, want in cases:
            with self.subTest(text):
                self.assertEqual(unnamed_files(text, files), want)



class FactsTest(unittest.TestCase):
    """Each fact has one place that defines it; what the documents and the
    build say of it agrees with that place."""

    @classmethod
    def setUpClass(cls):
        libraries = read("cmake", "Libraries.cmake")
        cls.floor = glibc_floor(libraries)
        cls.libraries = runtime_libraries(libraries)

    def test_the_libraries_list_names_what_update_opens(self):
        self.assertEqual(sorted(self.libraries), ["libarchive", "libcurl", "libsodium", "zlib"])
        for fields in self.libraries.values():
            with self.subTest(fields["NAME"]):
                self.assertRegex(fields["SONAME"], r"^lib\w+\.so\.\d+$")
                self.assertRegex(fields["VERSION"], r"^\d+(\.\d+)+$")

    def test_the_glibc_floor_is_written_in_one_place(self):
        # The code and the tests take it from the build (build_info.hpp,
        # test-env.json); the build's other files from the setting.
        literal = re.compile(r"(?<![\d.])%s(?![\d])" % re.escape(self.floor))
        tuple_form = re.compile(r"\(\s*%s\s*\)" % r"\s*,\s*".join(self.floor.split(".")))
        found = []
        for top in ("src", "tools", "tests", "cmake", "scripts"):
            for directory, _, files in os.walk(os.path.join(SOURCE_DIR, top)):
                for name in files:
                    path = os.path.relpath(os.path.join(directory, name), SOURCE_DIR)
                    if path == os.path.join("cmake", "Libraries.cmake") or "corpus" in path:
                        continue
                    try:
                        text = read(path)
                    except UnicodeDecodeError:
                        continue
                    if literal.search(text) or tuple_form.search(text):
                        found.append(path)
        self.assertEqual(found, [], f"glibc {self.floor} is written outside cmake/Libraries.cmake")

    def test_the_documents_give_the_glibc_floor(self):
        for document in ("README.md", "ARCHITECTURE.md"):
            for version in stated_glibc_versions(read(document)):
                with self.subTest(document=document, version=version):
                    self.assertEqual(version, self.floor)
        self.assertTrue(stated_glibc_versions(read("README.md")))

    def test_the_readme_gives_the_library_minimums(self):
        readme = read("README.md")
        row = re.search(r"^\| `tovak update` \|(.*)$", readme, re.M)
        self.assertIsNotNone(row, "the README's table of where tovak runs has no row for update")
        stated = dict(re.findall(r"\b(lib[a-z]+) (\d+(?:\.\d+)+)", row.group(1)))
        for name in ("libcurl", "libarchive", "libsodium"):
            with self.subTest(name):
                self.assertEqual(stated.get(name), self.libraries[name]["VERSION"])
                self.assertIn(f"`{self.libraries[name]['DEB']}`", readme)

    def test_the_package_depends_on_the_minimums(self):
        config = os.path.join(BUILD_DIR, "CPackConfig.cmake")
        if not os.path.exists(config):
            self.skipTest("no configured build tree (TOVAK_BUILD_DIR)")
        with open(config, encoding="utf-8") as f:
            depends = re.search(r'CPACK_DEBIAN_PACKAGE_DEPENDS "([^"]*)"', f.read()).group(1)
        declared = dict(re.findall(r"([a-z0-9.+-]+) \(>= ([^)]+)\)", depends))
        want = {"libc6": self.floor}
        want.update({fields["DEB"]: fields["DEB_VERSION"] for fields in self.libraries.values()})
        self.assertEqual(declared, want)

    def test_the_map_counts_the_unit_tests_left_out_under_emulation(self):
        left_out = emulation_exclusions(read("tests", "CMakeLists.txt"))
        stated = re.search(r"unit\s+tests\s+\(?less\s+(\w+)", read("ARCHITECTURE.md"))
        self.assertIsNotNone(stated, "the map no longer says how many unit tests emulation leaves out")
        self.assertEqual(number(stated.group(1)), len(left_out), left_out)

    def test_contributing_names_the_builds_of_scripts_test(self):
        builds = scripts_test_builds(read("scripts", "test"))
        contributing = read("CONTRIBUTING.md")
        for build in builds:
            with self.subTest(build):
                self.assertTrue(f"`{build}/`" in contributing,
                                f"CONTRIBUTING.md does not name `{build}/`, which scripts/test runs")
        stated = re.search(r"runs\s+(\w+)\s+builds", contributing)
        self.assertIsNotNone(stated, "CONTRIBUTING.md no longer says how many builds scripts/test runs")
        self.assertEqual(number(stated.group(1)), len(builds), builds)

    def test_what_counts_as_stating_a_glibc_version(self):
        cases = [
            ("the GNU C library 2.19 or newer", ["2.19"]),
            ("loads the GNU C library (any version from 2.31 on)", ["2.31"]),
            ("needs the GNU C library (glibc 2.28 or later)", ["2.28"]),
            ("the GNU C library, which libcurl 7.61 needs", []),
        ]
        for text, want in cases:
            with self.subTest(text):
                self.assertEqual(stated_glibc_versions(text), want)


if __name__ == "__main__":
    unittest.main()
