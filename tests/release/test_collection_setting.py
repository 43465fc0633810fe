"""The TOVAK_TEMPLATES setting through the real build: the collection the
build read, in its other form (a JSON document for a directory laid out like
the collection's repository, and the other way round), embeds the same
table, whatever characters its path holds; a link that leads out of a
directory, or a collection that holds no template, stops the build with one
line naming it; and a collection that is missing stops configuring at once,
naming the path and both ways to get it."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from tovak_test import BUILD_DIR, COLLECTION, SANITIZED, SOURCE_DIR, templates


@unittest.skipIf(SANITIZED, "the build tool is the same in both passes")
class CollectionSetting(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-collection-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def configure(self, templates):
        build = os.path.join(self.dir, "build")
        proc = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build, "-G", "Ninja",
                               "-DTOVAK_TESTS=OFF", f"-DTOVAK_TEMPLATES:PATH={templates}"],
                              capture_output=True, text=True, timeout=300)
        return build, proc

    def embed(self, templates):
        build, proc = self.configure(templates)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return build, subprocess.run(["cmake", "--build", build, "--target", "generated/templates.bin"],
                                     capture_output=True, text=True, timeout=600)

    def other_form(self):
        """The build's collection written in the form it is not in, and a
        directory form (that one or the build's own) for the link case."""
        collection = templates()
        # A path cmake would take for a list or a glob pattern.
        odd = os.path.join(self.dir, "a;b[1] #$x")
        os.mkdir(odd)
        if os.path.isdir(COLLECTION):
            other = os.path.join(odd, "collection.json")
            with open(other, "w", encoding="utf-8") as f:
                json.dump(dict(sorted(collection.items(), key=lambda item: item[0].encode())), f)
            directory = os.path.join(self.dir, "collection")
            shutil.copytree(COLLECTION, directory, symlinks=True, ignore=shutil.ignore_patterns(".git"))
            return other, directory
        other = os.path.join(odd, "collection")
        os.makedirs(os.path.join(other, "community"))
        for name, text in collection.items():
            with open(os.path.join(other, name if name == "LICENSE" else name + ".gitignore"), "wb") as f:
                f.write(text.encode("utf-8"))
        return other, other

    def test_the_other_form_embeds_the_same_table_and_links_must_stay_inside(self):
        other, clone = self.other_form()
        build, proc = self.embed(other)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        with open(os.path.join(build, "generated/templates.bin"), "rb") as got, \
                open(os.path.join(BUILD_DIR, "generated/templates.bin"), "rb") as want:
            self.assertEqual(got.read(), want.read())

        if clone != other:
            build, proc = self.embed(clone)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        outside = os.path.join(self.dir, "Outside.gitignore")
        with open(outside, "w") as f:
            f.write("*.secret\n")
        os.chmod(os.path.join(clone, "community"), 0o755)
        os.symlink(outside, os.path.join(clone, "community", "Outside.gitignore"))
        proc = subprocess.run(["cmake", "--build", build, "--target", "generated/templates.bin"],
                              capture_output=True, text=True, timeout=600)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(f"tovak_embed: {clone}/community/Outside.gitignore: the symbolic link leads outside "
                      "the collection", proc.stdout + proc.stderr)

        # What an interrupted fetch of the submodule leaves stops the build,
        # in the tree built already, with one line.
        empty = os.path.join(self.dir, "empty")
        os.makedirs(os.path.join(empty, ".git"))
        _, proc = self.embed(empty)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(f"\ntovak_embed: {empty}: holds no template\n", proc.stdout + proc.stderr)

    def test_a_missing_collection_stops_configuring(self):
        collection = os.path.join(self.dir, "nowhere", "templates.json")
        _, proc = self.configure(collection)
        self.assertNotEqual(proc.returncode, 0)
        message = " ".join(proc.stderr.split())
        self.assertIn(f"The template collection {collection} does not exist. "
                      "Fetch it (git submodule update --init data/templates), or point the "
                      "TOVAK_TEMPLATES setting at a clone of the collection's repository or "
                      "at its JSON file (cmake -DTOVAK_TEMPLATES:PATH=PATH).", message)
        self.assertEqual(os.path.exists(os.path.join(self.dir, "build", "build.ninja")), False)


if __name__ == "__main__":
    unittest.main()
