"""A clean snapshot of the working tree to run scripts/release in.

The release step refuses a work tree with changes, and in development the
tree has them. So the working tree (tracked and untracked files, less what
git ignores) is committed into a clone of its own under the build
directory, and released from there. The clone and its release build
directories are kept between runs, so that a second run rebuilds only what
changed; the suites that release from it take turns (a ctest resource
lock)."""

import os
import shutil
import subprocess

from tovak_test import BUILD_DIR, COLLECTION, SOURCE_DIR, clean_env


def git(*args, cwd, **kwargs):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, text=True,
                          **kwargs).stdout


def snapshot_of_working_tree():
    """A clone under the build directory whose HEAD holds the working tree
    as it is now. Returns its path."""
    snapshot = os.path.join(BUILD_DIR, "release-snapshot")
    if not os.path.isdir(os.path.join(snapshot, ".git")):
        shutil.rmtree(snapshot, ignore_errors=True)
        git("init", "-q", snapshot, cwd=BUILD_DIR)
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard", cwd=SOURCE_DIR)
    # A submodule's folder is left out: the release reads the collection
    # from TOVAK_TEMPLATES.
    wanted = {path for path in listed.split("\0")
              if path and os.path.lexists(os.path.join(SOURCE_DIR, path))
              and not os.path.isdir(os.path.join(SOURCE_DIR, path))}
    present = set(git("ls-files", "-z", cwd=snapshot).split("\0")) - {""}
    for path in present - wanted:
        os.remove(os.path.join(snapshot, path))
    for path in wanted:
        source, copy = os.path.join(SOURCE_DIR, path), os.path.join(snapshot, path)
        # Files are written only when they changed: a new time stamp on an
        # unchanged source would make the kept build compile it again.
        with open(source, "rb") as f:
            data = f.read()
        if os.path.exists(copy):
            with open(copy, "rb") as f:
                if f.read() == data and os.stat(copy).st_mode == os.stat(source).st_mode:
                    continue
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(source, copy)
        shutil.copymode(source, copy)
    git("add", "-A", cwd=snapshot)
    unchanged = subprocess.run(["git", "diff", "--cached", "--quiet", "HEAD"], cwd=snapshot,
                               capture_output=True).returncode == 0
    if unchanged:
        return snapshot
    identity = {"GIT_AUTHOR_NAME": "tovak tests", "GIT_AUTHOR_EMAIL": "tests@tovak.invalid",
                "GIT_COMMITTER_NAME": "tovak tests", "GIT_COMMITTER_EMAIL": "tests@tovak.invalid"}
    git("commit", "-q", "-m", "Snapshot of the working tree", cwd=snapshot,
        env={**os.environ, **identity})
    return snapshot


def release(snapshot, *args, stdin=b""):
    env = clean_env(TOVAK_TEMPLATES=COLLECTION)
    return subprocess.run([os.path.join(snapshot, "scripts/release"), *args], cwd=snapshot, env=env,
                          input=stdin, capture_output=True, timeout=1800)
