"""scripts/setup's choice of the template collection, on a small project of
its own: the script, a collection repository as its submodule
data/templates, and a stand-in CMakeLists.txt whose table step writes down
the collection it was given instead of embedding it.

The collection in use is the one the current command asks for: the
TOVAK_TEMPLATES variable, else the submodule, never one an earlier command
used. Any path works; a missing one is one line naming it. A submodule that
holds no template (an interrupted fetch leaves only its .git) is fetched.
The quick test loop (scripts/test --quick), which only rebuilds, keeps the
collection the build was configured with."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tovak_test import SOURCE_DIR, clean_env

# The build as far as setup drives it: the TOVAK_TEMPLATES setting, the
# table step and the program's target.
STAND_IN = """cmake_minimum_required(VERSION 3.25)
project(stand_in NONE)
set(TOVAK_TEMPLATES "${CMAKE_SOURCE_DIR}/data/templates" CACHE PATH "The collection")
add_custom_command(OUTPUT generated/templates.bin
  COMMAND ${CMAKE_COMMAND} -E echo_append "${TOVAK_TEMPLATES}" > generated/templates.bin
  VERBATIM)
add_custom_target(tovak ALL DEPENDS generated/templates.bin)
"""


class SetupCollection(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tovak-setup-collection-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = clean_env(HOME=self.dir, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull,
                             GIT_CONFIG_COUNT="1", GIT_CONFIG_KEY_0="protocol.file.allow",
                             GIT_CONFIG_VALUE_0="always",
                             GIT_AUTHOR_NAME="tovak tests", GIT_AUTHOR_EMAIL="tests@tovak.invalid",
                             GIT_COMMITTER_NAME="tovak tests", GIT_COMMITTER_EMAIL="tests@tovak.invalid",
                             TOVAK_TEMPLATES=None, CI="true")
        upstream = os.path.join(self.dir, "upstream")
        self.git("init", "-q", "-b", "main", upstream, cwd=self.dir)
        for name in ("Rust.gitignore", "README.md"):
            with open(os.path.join(upstream, name), "w") as f:
                f.write("target\n")
        self.git("add", "-A", cwd=upstream)
        self.git("commit", "-q", "-m", "Templates", cwd=upstream)

        self.project = os.path.join(self.dir, "project")
        os.makedirs(os.path.join(self.project, "scripts"))
        for script in ("setup", "test"):
            shutil.copy2(os.path.join(SOURCE_DIR, "scripts", script), os.path.join(self.project, "scripts"))
        shutil.copytree(os.path.join(SOURCE_DIR, "scripts", "lib"), os.path.join(self.project, "scripts", "lib"))
        with open(os.path.join(self.project, "CMakeLists.txt"), "w") as f:
            f.write(STAND_IN)
        self.git("init", "-q", cwd=self.project)
        self.git("submodule", "add", "-q", f"file://{upstream}", "data/templates", cwd=self.project)
        self.git("add", "-A", cwd=self.project)
        self.git("commit", "-q", "-m", "Project", cwd=self.project)
        self.submodule = os.path.join(self.project, "data", "templates")

    def git(self, *args, cwd):
        subprocess.run(["git", *args], cwd=cwd, env=self.env, check=True, capture_output=True)

    def setup_script(self, *args, templates=None, script="setup"):
        env = dict(self.env)
        if templates is not None:
            env["TOVAK_TEMPLATES"] = templates
        proc = subprocess.run([os.path.join(self.project, "scripts", script), *args], cwd=self.dir,
                              env=env, capture_output=True, text=True, timeout=300)
        return proc.returncode, proc.stderr

    def used(self):
        with open(os.path.join(self.project, "build", "generated", "templates.bin")) as f:
            return f.read()

    def test_a_submodule_left_with_only_its_git_is_fetched(self):
        for name in os.listdir(self.submodule):
            if name != ".git":
                os.remove(os.path.join(self.submodule, name))
        self.assertEqual(self.setup_script("--collection"), (0, ""))
        with open(os.path.join(self.submodule, "Rust.gitignore")) as f:
            self.assertEqual(f.read(), "target\n")

    def test_the_collection_in_use_is_the_one_the_command_asks_for(self):
        # Paths that cmake would take for a list or a glob pattern.
        odd = os.path.join(self.dir, "a;b[1] #$x", "collection.json")
        os.makedirs(os.path.dirname(odd))
        with open(odd, "w") as f:
            f.write('{"Rust": "target\\n"}')
        steps = [(odd, odd), (None, self.submodule), (odd, odd)]
        for templates, want in steps:
            with self.subTest(templates=templates):
                self.assertEqual(self.setup_script(templates=templates), (0, ""))
                self.assertEqual(self.used(), want)

        # Gone: without the variable the submodule serves, with it one line.
        shutil.rmtree(os.path.dirname(odd))
        self.assertEqual(self.setup_script(), (0, ""))
        self.assertEqual(self.used(), self.submodule)
        self.assertEqual(self.setup_script(templates=odd),
                         (1, f"setup: the template collection {odd} (TOVAK_TEMPLATES) does not exist\n"))
        self.assertEqual(self.used(), self.submodule)

    def test_the_quick_loop_keeps_the_configured_collection(self):
        elsewhere = os.path.join(self.dir, "elsewhere.json")
        with open(elsewhere, "w") as f:
            f.write('{"Rust": "target\\n"}')
        self.assertEqual(self.setup_script(templates=elsewhere), (0, ""))
        # Without the variable: the build's collection, where setup alone
        # goes back to the submodule.
        status, _ = self.setup_script("--quick", "-R", "none", script="test")
        self.assertEqual(status, 0)
        self.assertEqual(self.used(), elsewhere)
        self.assertEqual(self.setup_script(), (0, ""))
        self.assertEqual(self.used(), self.submodule)
        # With the variable, the one it names.
        status, _ = self.setup_script("--quick", "-R", "none", templates=elsewhere, script="test")
        self.assertEqual((status, self.used()), (0, elsewhere))


if __name__ == "__main__":
    unittest.main()
