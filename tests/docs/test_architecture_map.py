"""ARCHITECTURE.md against the tree.

- The layers: the includes of each directory of src/ go only to directories
  drawn below it in the map's tree, and each uses every one drawn right
  below it.
- Every list of a folder's files (a table row whose first cell is the
  folder, or a folder followed by a list in parentheses): each name in it
  (in backticks, outside parentheses) is a file or folder there, and each
  file and folder there is named, unless the list says "and others".
- Every file under src/ and tools/ and every namespace of src/ is named in
  the map, which counts the namespaces right; every path, file name and
  symbol (a name in backticks) it writes exists; a symbol said to be in a
  file, as `file` (`symbol`) or `symbol` (`file`), is in that file.
- Every link into the map, from the documents or from any file of the tree,
  and every section title quoted "in ARCHITECTURE.md", leads to a heading.
- The facts that the map, the README and CONTRIBUTING.md state agree with the
  one place that defines each (the glibc floor and the library minimums in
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
import subprocess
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


def headings(text):
    """The titles of the Markdown `text`'s headings, in lower case."""
    found = set()
    fenced = False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#+ ", line):
            found.add(line.lstrip("#").strip().lower())
    return found


def anchors(text):
    """The link targets of the headings of the Markdown `text`, as GitHub
    makes them ("## How to ..." is #how-to-)."""
    return {re.sub(r"[^\w -]", "", title).replace(" ", "-") for title in headings(text)}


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


# --- The tree ----------------------------------------------------------------

def tree_paths(root=SOURCE_DIR):
    """The files of the checkout at `root` (tracked, and new ones git does not
    ignore), as relative paths."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True).stdout
        paths = [p for p in listed.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for directory, folders, files in os.walk(root):
            folders[:] = [f for f in folders if f != ".git" and not f.startswith("build")
                          and f not in ("__pycache__", "out")]
            paths += [os.path.relpath(os.path.join(directory, f), root) for f in files]
    return sorted(p for p in paths if os.path.lexists(os.path.join(root, p))
                  and not os.path.isdir(os.path.join(root, p)))


def folder_entries(folder, paths):
    """The files and folders (with a final "/") right inside `folder` (a
    relative path ending in "/")."""
    entries = set()
    for path in paths:
        if path.startswith(folder):
            rest = path[len(folder):].split("/")
            entries.add(rest[0] + ("/" if len(rest) > 1 else ""))
    return entries


def text_files(root=SOURCE_DIR):
    """The tree's text files, by relative path, less the collection and the
    fuzz seeds."""
    found = {}
    for path in tree_paths(root):
        if path.startswith(("data/", "fuzz/corpus/")):
            continue
        try:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                found[path] = f.read()
        except (UnicodeDecodeError, OSError):
            continue
    return found


# --- What the map writes -----------------------------------------------------

IDENTIFIER = re.compile(r"^[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*$")
# A file or folder name, or a path to one: with an extension, ".*" for a
# header and its source, or a final "/"; "<placeholder>" and "*" stand for
# any name.
FILE_LIKE = re.compile(r"^(?:[\w<>*-][\w.<>*-]*/)*(?:[\w<>*-][\w.<>*-]*\.(?:\w+|\*)|[\w.<>*-]+/)$")
# Paths the build makes, which the tree does not hold.
MADE_BY_THE_BUILD = ("build/", "build-", "dist/")


def backticked(text):
    return re.findall(r"`([^`\n]+)`", text)


def is_file_like(token):
    return bool(FILE_LIKE.match(token)) and not token.startswith(MADE_BY_THE_BUILD)


def top_and_groups(cell):
    """The backticked names at the top level of `cell` (outside
    parentheses), each with the text of the parenthesised group that follows
    it, if any: a list of (name, group)."""
    found = []
    depth = 0
    i = 0
    while i < len(cell):
        c = cell[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth = max(0, depth - 1)
        elif c == "`" and depth == 0:
            end = cell.index("`", i + 1)
            name = cell[i + 1:end]
            group = None
            rest = cell[end + 1:]
            if rest.lstrip(" ").startswith("("):
                start = end + 1 + rest.index("(")
                level = 0
                for j in range(start, len(cell)):
                    level += {"(": 1, ")": -1}.get(cell[j], 0)
                    if level == 0:
                        group = cell[start + 1:j]
                        break
            found.append((name, group))
            i = end
        i += 1
    return found


def folder_rows(map_text):
    """The lists of a folder's files that the map writes: the rows of its
    tables whose first cell is one folder, and in its other text a folder
    followed by a list in parentheses. A list of (folder, the list)."""
    rows = []
    prose = []
    for line in map_text.splitlines():
        match = re.match(r"^\| `([\w./-]*/)` \|(.*)\|\s*$", line)
        if match:
            rows.append((match.group(1), match.group(2)))
        elif not line.startswith("|"):
            prose.append(line)
    for name, group in top_and_groups(" ".join(prose)):
        if group is None or not (name.endswith("/") and is_file_like(name)):
            continue
        listed = [item for item, _ in top_and_groups(group)]
        # Names, not an example such as `#include "core/core.hpp"`.
        if listed and all(re.match(r"^[\w.<>*/-]+$", item) for item in listed):
            rows.append((name, group))
    return rows


def glob_in(folder, name, root=SOURCE_DIR):
    """The paths (relative to `root`) that `name`, relative to `folder`,
    stands for."""
    pattern = re.sub(r"<[^>]*>", "*", name)
    base = os.path.join(root, folder, pattern.rstrip("/"))
    return [os.path.relpath(p, root) for p in glob.glob(base)]


def resolve(name, folder, paths, root=SOURCE_DIR):
    """The files a file-like `name` stands for: in `folder` first, else as a
    path from the top of the tree, else any file whose path ends in it (in
    the forms of forms()). Folders stand for the files in them."""
    for base in ([folder] if folder else []) + [""]:
        found = glob_in(base, name, root)
        if found:
            result = []
            for hit in found:
                hit_dir = hit + "/"
                result += [p for p in paths if p == hit or p.startswith(hit_dir)]
            if result:
                return result
    if name.endswith("/"):
        return [p for p in paths if ("/" + p).find("/" + name) >= 0]
    if re.search(r"<|\*(?!$)|[^.]\*$", name):
        tail = re.escape(name).replace(r"\*", "[^/]*")
        tail = re.sub(r"<[^>]*>", "[^/]*", tail.replace("\\<", "<").replace("\\>", ">"))
        return [p for p in paths if re.search(r"(?:^|/)%s$" % tail, p)]
    # A file the build configures is named by its own name too.
    return [p for p in paths if name in forms(p) or (p.endswith(".in") and name in forms(p[:-3]))]


def occurs(symbol, text):
    """Whether `symbol` (`a::b::c` as its last name, each qualifier too)
    occurs in `text` as a whole word."""
    return all(re.search(r"(?<![\w])%s(?![\w])" % re.escape(part), text) for part in symbol.split("::"))


# How code declares or defines a name: a function (C++, shell, Python, CMake
# calls to it), a type, a variable with its value, a macro, a CMake target.
DECLARATION = (r"\b{0}\s*\(|\b(?:struct|class|enum|enum class|using)\s+{0}\b"
               r"|(?<!namespace )\b{0}\s*(?:=|\{{|\[)|#\s*define\s+{0}\b"
               r"|\b(?:add_library|add_executable|function|macro|set)\(\s*{0}\b")


def declares(symbol, text):
    """Whether `text` declares or defines `symbol` (for `a::b`: declares b,
    and names a)."""
    *qualifiers, last = symbol.split("::")
    if not re.search(DECLARATION.format(re.escape(last)), text):
        return False
    return all(occurs(qualifier, text) for qualifier in qualifiers)


def folder_list_problems(folder, cell, paths, root=SOURCE_DIR):
    """What is wrong with the row that lists `folder`: names that are no file
    or folder there, and files or folders there that it does not name."""
    problems = []
    entries = folder_entries(folder, paths)
    named = set()
    for name in backticked(cell):
        if not is_file_like(name) and name not in entries:
            continue
        for hit in glob_in(folder, name, root):
            rest = os.path.relpath(hit, folder).split("/")
            named.add(rest[0] + ("/" if len(rest) > 1 or name.endswith("/") else ""))
    for name, _ in top_and_groups(cell):
        if not glob_in(folder, name, root) and not glob_in("", name, root):
            problems.append(f"{folder}: {name} is no file or folder there")
    if "and others" not in cell:
        problems += [f"{folder}{entry} is not named" for entry in sorted(entries - named)
                     if (entry.rstrip("/") + "/" if entry.endswith("/") else entry) not in named
                     and not (entry.endswith("/") and entry.rstrip("/") in named)]
    return problems


def misplaced_symbols(text, paths, folder_of=None, contents=None):
    """The claims of `text` that a symbol is in a file, as `file` (... `symbol`
    ...) or `symbol` (`file`), whose symbol the file does not hold: a list of
    "symbol in file". Names are looked up in `folder_of`'s folder first."""
    contents = contents if contents is not None else {}

    def text_of(files):
        for path in files:
            if path not in contents:
                with open(os.path.join(SOURCE_DIR, path), encoding="utf-8", errors="replace") as f:
                    contents[path] = f.read()
        return "\n".join(contents[p] for p in files)

    wrong = []
    for name, group in top_and_groups(text.replace("\n", " ")):
        if group is None:
            continue
        inner = backticked(group)
        if is_file_like(name):
            files = resolve(name, folder_of, paths)
            for symbol in inner:
                if IDENTIFIER.match(symbol) and files and not declares(symbol, text_of(files)):
                    wrong.append(f"{symbol} in {name}")
        elif IDENTIFIER.match(name) and len(inner) == 1 and is_file_like(inner[0]):
            files = resolve(inner[0], folder_of, paths)
            if files and not declares(name, text_of(files)):
                wrong.append(f"{name} in {inner[0]}")
    # `symbol` ... in `file`, a few words apart.
    for name, where in re.findall(r"`([^`\n]+)`(?:\s+[a-z]+){0,3}\s+in\s+`([^`\n]+)`", text):
        if IDENTIFIER.match(name) and is_file_like(where):
            files = resolve(where, folder_of, paths)
            if files and not declares(name, text_of(files)):
                wrong.append(f"{name} in {where}")
    return wrong


def missing_symbols(map_text, code):
    """The names in backticks of `map_text` that are neither file names nor
    found in `code` (path to text): an unqualified name as a word anywhere; a
    qualified one written out somewhere, or as a namespace that a file
    opens, or as a name declared in a file that opens its qualifier."""
    everything = "\n".join(code.values())
    missing = []
    for symbol in sorted(set(backticked(map_text))):
        if not IDENTIFIER.match(symbol) or is_file_like(symbol):
            continue
        if "::" not in symbol:
            if not occurs(symbol, everything):
                missing.append(symbol)
            continue
        if re.search(r"(?<![\w:])%s(?![\w])" % re.escape(symbol), everything):
            continue
        qualifier, _, last = symbol.rpartition("::")
        opened = [t for t in code.values()
                  if re.search(r"^\s*namespace\s+%s\s*\{" % re.escape(qualifier), t, re.M)]
        if any(re.search(r"^\s*namespace\s+%s\s*\{" % re.escape(symbol), t, re.M) for t in code.values()):
            continue
        if not any(re.search(DECLARATION.format(re.escape(last)), t) for t in opened):
            missing.append(symbol)
    return missing


def missing_file_names(map_text, paths):
    """The file and folder names in backticks of `map_text` that no file of
    the tree answers to."""
    return sorted({name for name in backticked(map_text)
                   if is_file_like(name) and not resolve(name, None, paths)})


# --- The layers ----------------------------------------------------------------

def layer_tree(map_text):
    """The tree the map draws under "## Layers": directory to the
    directories drawn right below it, and the root ("") to the top ones."""
    section = map_text[map_text.index("## Layers"):]
    block = re.search(r"```text\n(.*?)```", section, re.S).group(1)
    children = collections.defaultdict(list)
    stack = [(-1, "")]
    for line in block.splitlines():
        stripped = line.lstrip(" │├└─")
        if not stripped:
            continue
        column = len(line) - len(stripped)
        name = stripped.split()[0].rstrip(",")
        while stack[-1][0] >= column:
            stack.pop()
        node = name if name.endswith("/") else ""
        if node:
            children[stack[-1][1]].append(node)
            stack.append((column, node))
        elif column == 0:
            stack = [(-1, "")]
    return children


def subtree(children, node):
    below = set()
    for child in children.get(node, []):
        below.add(child)
        below |= subtree(children, child)
    return below


def source_layer(path):
    """The layer ("cli/", ...) of a file under src/, or "" for the entry
    points at its top."""
    parts = path.split("/")
    return parts[1] + "/" if len(parts) > 2 else ""


def layer_includes(paths, root=SOURCE_DIR):
    """Layer to the set of layers its files include (own layer left out)."""
    used = collections.defaultdict(set)
    for path in paths:
        if not path.startswith("src/"):
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for target in re.findall(r'^\s*#\s*include\s+"(\w+)/', f.read(), re.M):
                if target + "/" != source_layer(path):
                    used[source_layer(path)].add(target + "/")
    return used


def layer_problems(children, used):
    """Includes that the tree does not allow, and directories drawn right
    below one that it does not use."""
    problems = []
    layers = {node for nodes in children.values() for node in nodes}
    for layer in sorted(set(used) | layers):
        allowed = subtree(children, layer)
        for target in sorted(used.get(layer, ())):
            if target not in allowed:
                problems.append(f"{layer or 'the entry points'} include {target}, which is not below it")
        for child in children.get(layer, []):
            if child not in used.get(layer, ()):
                problems.append(f"{layer or 'the entry points'} do not use {child}, drawn right below")
    return problems


# --- References into the map ---------------------------------------------------


def broken_references(text, map_text):
    """The references of `text` (any file) into ARCHITECTURE.md that lead to
    no heading: links to ARCHITECTURE.md#anchor, and section titles quoted
    "... in ARCHITECTURE.md" (across comment leaders)."""
    broken = [f"#{a}" for a in re.findall(r"ARCHITECTURE\.md#([\w-]+)", text) if a not in anchors(map_text)]
    quoted = re.findall(r'"([^"\n]{2,80})"[\s#/*]*(?:in|of)[\s#/*]+ARCHITECTURE\.md', text)
    quoted += re.findall(r"ARCHITECTURE\.md'?s?[\s#/*,]+section[\s#/*]+\"([^\"\n]{2,80})\"", text)
    broken += [f'"{t}"' for t in quoted if t.lower() not in headings(map_text)]
    return broken



class ArchitectureMapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MAP, encoding="utf-8") as f:
            cls.map = f.read()
        cls.paths = tree_paths()
        cls.texts = text_files()
        # What names a symbol: the code and the build's files, not the
        # documents, which could only name it again.
        cls.code = {path: text for path, text in cls.texts.items()
                    if not path.endswith(".md") and path != "tests/docs/test_architecture_map.py"}

    def test_the_layers_are_the_includes(self):
        children = layer_tree(self.map)
        drawn = subtree(children, "")
        layers = {source_layer(p) for p in self.paths if p.startswith("src/")} - {""}
        self.assertEqual(sorted(layers - drawn), [], "directories of src/ that the tree does not draw")
        self.assertEqual(layer_problems(children, layer_includes(self.paths)), [])

    def test_every_folder_list_names_its_files_and_only_them(self):
        rows = folder_rows(self.map)
        self.assertTrue(rows)
        for folder, cell in rows:
            with self.subTest(folder):
                self.assertEqual(folder_list_problems(folder, cell, self.paths), [])

    def test_every_symbol_said_to_be_in_a_file_is_there(self):
        contents = dict(self.texts)
        wrong = []
        for folder, cell in folder_rows(self.map):
            wrong += misplaced_symbols(cell, self.paths, folder, contents)
        rest = "\n".join(line for line in self.map.splitlines() if not line.startswith("| `"))
        wrong += misplaced_symbols(rest, self.paths, None, contents)
        self.assertEqual(wrong, [])

    def test_every_symbol_and_file_name_it_writes_exists(self):
        self.assertEqual(missing_symbols(self.map, self.code), [])
        self.assertEqual(missing_file_names(self.map, self.paths), [])

    def test_every_reference_into_the_map_leads_to_a_heading(self):
        broken = {}
        for path, text in sorted(self.texts.items()):
            if "ARCHITECTURE.md" in text and path != "tests/docs/test_architecture_map.py":
                found = broken_references(text, self.map)
                if found:
                    broken[path] = found
        self.assertEqual(broken, {})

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

    def test_every_link_between_the_documents_leads_to_a_heading(self):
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


    def test_what_counts_as_a_folder_list_problem(self):
        paths = ["d/a.cpp", "d/a.hpp", "d/b.cpp", "d/sub/c.cpp", "d/run", "top.txt"]
        cases = [
            ("`a.*`, `b.cpp`, `sub/`, `run`", []),
            ("`a.*` (`b.cpp`), `sub/c.cpp`, `run`", []),
            ("`a.*`, `run`, and others", []),
            ("`a.*`, `c.cpp`, `run`", ["d/: c.cpp is no file or folder there", "d/b.cpp is not named",
                                       "d/sub/ is not named"]),
        ]
        with _tree(paths) as root:
            for cell, want in cases:
                with self.subTest(cell):
                    self.assertEqual(folder_list_problems("d/", cell, paths, root), want)

    def test_what_is_a_list_of_a_folders_files(self):
        text = ("| folder | files |\n| `src/a/` | `x.*`, `y/` |\nSee `src/` (`#include \"a/x.hpp\"`); "
                "`bench/` (`startup`, `edit` (its\nown), `lib/x.sh`); `docs/` is (`unlisted`) and `tools/`.")
        self.assertEqual(folder_rows(text), [("src/a/", " `x.*`, `y/` "),
                                             ("bench/", "`startup`, `edit` (its own), `lib/x.sh`")])

    def test_what_counts_as_a_symbol_in_a_file(self):
        paths = ["d/a.hpp", "d/b.cpp"]
        files = {"d/a.hpp": "struct Core {};\nnamespace x::y {\nint run();\n}",
                 "d/b.cpp": "const Row k_rows[] = {};\nauto c = Compression::gzip;"}
        cases = [
            ("`a.hpp` (`Core`, the catalogue; `x::y`)", []),
            ("`k_rows` (`b.cpp`), `Core` (`a.hpp`)", []),
            ("`a.hpp` (`Core` and `k_rows`), `run` (`b.cpp`)", ["k_rows in a.hpp", "run in b.cpp"]),
            ("a `Core` value in `a.hpp`, a `Compression` value in `b.cpp`", ["Compression in b.cpp"]),
        ]
        for text, want in cases:
            with self.subTest(text):
                self.assertEqual(misplaced_symbols(text, paths, "d/", dict(files)), want)
        code = {"src/x.cpp": "namespace cli::cmd {\nvoid remove_duplicates() {}\n}\nnamespace core {\n}"}
        self.assertEqual(missing_symbols("`cli::cmd::remove_duplicates`, `core`, `core::core`, `cli::cmd`, "
                                         "`Nowhere`, `a.cpp`", code), ["Nowhere", "core::core"])

    def test_what_counts_as_a_layer_problem(self):
        drawn = ("## Layers\n```text\nmain.cpp   entry\n└── cli/   x\n    ├── core/\n    │   └── util/\n"
                 "    └── updater/\n        └── util/\n```\n")
        children = layer_tree(drawn)
        self.assertEqual(dict(children), {"": ["cli/"], "cli/": ["core/", "updater/"], "core/": ["util/"],
                                          "updater/": ["util/"]})
        good = {"": {"cli/"}, "cli/": {"core/", "updater/", "util/"}, "core/": {"util/"}, "updater/": {"util/"}}
        self.assertEqual(layer_problems(children, good), [])
        bad = {"": {"cli/"}, "cli/": {"core/"}, "core/": {"updater/", "util/"}, "updater/": {"util/"}}
        self.assertEqual(layer_problems(children, bad), ["cli/ do not use updater/, drawn right below",
                                                         "core/ include updater/, which is not below it"])

    def test_what_counts_as_a_broken_reference(self):
        map_text = "# Map\n## The cross build\n## Modules\n"
        text = ('# see "The cross build"\n# in ARCHITECTURE.md, "The lost part" in ARCHITECTURE.md,\n'
                "// ARCHITECTURE.md#modules and ARCHITECTURE.md#gone")
        self.assertEqual(broken_references(text, map_text), ["#gone", '"The lost part"'])


class _tree:
    """A scratch tree holding empty files at `paths`, as a context."""

    def __init__(self, paths):
        self.paths = paths

    def __enter__(self):
        import tempfile
        self.root = tempfile.mkdtemp(prefix="tovak-map-")
        for path in self.paths:
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            open(os.path.join(self.root, path), "w").close()
        return self.root

    def __exit__(self, *exc):
        import shutil
        shutil.rmtree(self.root, True)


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
