"""The TOVAK_TEMPLATES setting through the real build: a clone of the
collection's repository embeds the same table as the JSON document, a link
that leads out of it stops the build naming the link, and a collection that
is missing stops configuring at once, naming the path and the setting."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tovak_test import BUILD_DIR, SANITIZED, SOURCE_DIR, TEMPLATES_JSON

SNAPSHOT = os.path.join(os.path.dirname(TEMPLATES_JSON), "template-collection")


@unittest.skipIf(SANITIZED, "the build tool is the same in both passes")
class CollectionSetting(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-collection-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def configure(self, templates):
        build = os.path.join(self.dir, "build")
        proc = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build, "-G", "Ninja",
                               "-DTOVAK_TESTS=OFF", f"-DTOVAK_TEMPLATES={templates}"],
                              capture_output=True, text=True, timeout=300)
        return build, proc

    def embed(self, templates):
        build, proc = self.configure(templates)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return build, subprocess.run(["cmake", "--build", build, "--target", "generated/templates.bin"],
                                     capture_output=True, text=True, timeout=600)

    @unittest.skipUnless(os.path.isdir(SNAPSHOT), "no snapshot of the collection's repository")
    def test_a_clone_of_the_repository_embeds_the_same_table_and_links_must_stay_inside(self):
        clone = os.path.join(self.dir, "collection")
        shutil.copytree(SNAPSHOT, clone, symlinks=True)
        build, proc = self.embed(clone)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        with open(os.path.join(build, "generated/templates.bin"), "rb") as got, \
                open(os.path.join(BUILD_DIR, "generated/templates.bin"), "rb") as want:
            self.assertEqual(got.read(), want.read())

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

    def test_a_missing_collection_stops_configuring(self):
        missing = os.path.join(self.dir, "nowhere", "templates.json")
        _, proc = self.configure(missing)
        self.assertNotEqual(proc.returncode, 0)
        message = " ".join(proc.stderr.split())
        self.assertIn(f"The template collection {missing} does not exist.", message)
        self.assertIn("TOVAK_TEMPLATES", message)
        self.assertEqual(os.path.exists(os.path.join(self.dir, "build", "build.ninja")), False)


if __name__ == "__main__":
    unittest.main()
