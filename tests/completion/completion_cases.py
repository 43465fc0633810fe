"""What Tab offers after each command line, in every shell tovak ships a
completion script for. Each shell's module drives the real shell with the
scripts installed by `cmake --install` into a temporary prefix, found the way
the shell finds vendor completions, with the built tovak first on PATH."""

import os
import shutil
import stat
import tempfile

from tovak_test import BIN, catalogue, clean_env, install_tree

COMMANDS = {"add", "local", "list", "show", "search", "version", "update", "help"}
FILES = {"notes.txt", "nested", "other.md"}


def keys(prefix=""):
    return {key for key in catalogue() if key.startswith(prefix)}


# Command line before the cursor, and the matches offered (a function, so that
# the type keys are read from the collection only when the test runs).
CASES = [
    ("tovak ", lambda: COMMANDS),
    ("tovak ad", lambda: {"add"}),
    ("tovak l", lambda: {"list", "local"}),
    ("tovak -", lambda: {"-l", "-v", "-h", "--help"}),
    ("tovak add ", keys),
    ("tovak add ru", lambda: keys("ru")),
    ("tovak add rust ja", lambda: keys("ja")),
    ("tovak add rust c+", lambda: keys("c+")),
    ("tovak add -", lambda: {"-h", "--help"}),
    ("tovak show ru", lambda: keys("ru")),
    ("tovak show rust ", set),
    ("tovak search ja", lambda: keys("ja")),
    ("tovak search ja ", set),
    ("tovak local ", lambda: FILES),
    ("tovak local n", lambda: {"notes.txt", "nested"}),
    ("tovak -l o", lambda: {"other.md"}),
    ("tovak help l", lambda: {"list", "local"}),
    ("tovak help add ", set),
    ("tovak list ", set),
    ("tovak version ", set),
    ("tovak update ", set),
    ("tovak nope ", set),
]

# A stand-in tovak whose list differs from the built one's.
STUB_LIST = "1: alpha\n2: alpha-beta\n3: gamma\n"


class Cases:
    """Mixed into one unittest.TestCase per shell, which provides
    complete(line, env, cwd) -> the strings the shell offers."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tovak-completion-")
        cls.prefix = os.path.join(cls.root, "prefix")
        install_tree(cls.prefix)
        cls.work = os.path.join(cls.root, "work")
        os.makedirs(os.path.join(cls.work, "nested"))
        for name in FILES - {"nested"}:
            open(os.path.join(cls.work, name), "w").close()
        cls.bin = cls.path_dir("bin", lambda path: os.symlink(BIN, path))
        cls.stub = cls.path_dir("stub", cls.write_stub)
        for name in ("home", "config", "data"):
            os.makedirs(os.path.join(cls.root, name))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    @classmethod
    def path_dir(cls, name, make_tovak):
        directory = os.path.join(cls.root, name)
        os.makedirs(directory)
        make_tovak(os.path.join(directory, "tovak"))
        return directory

    @staticmethod
    def write_stub(path):
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\n[ \"$1\" = list ] && printf '{STUB_LIST}'\n")
        os.chmod(path, stat.S_IRWXU)

    def env(self, bin_dir):
        return clean_env(PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                         HOME=os.path.join(self.root, "home"),
                         XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                         XDG_DATA_HOME=os.path.join(self.root, "data"),
                         XDG_DATA_DIRS=os.path.join(self.prefix, "share"))

    def offered(self, line, bin_dir=None):
        matches = self.complete(line, self.env(bin_dir or self.bin), self.work)
        # Directories may carry their "/", and fish appends descriptions.
        return {m.split("\t")[0].rstrip("/") for m in matches if m}

    def test_offers(self):
        for line, want in CASES:
            with self.subTest(line=line):
                self.assertEqual(self.offered(line), want())

    def test_type_keys_come_from_the_tovak_on_path_when_completing(self):
        self.assertEqual(self.offered("tovak add alpha", self.stub), {"alpha", "alpha-beta"})
        self.assertEqual(self.offered("tovak search ", self.stub), {"alpha", "alpha-beta", "gamma"})
