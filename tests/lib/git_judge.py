"""git as the judge of what an ignore file means, and the rules that the
merge of `add` keeps.

A verdict is what git decides for a path under one ignore file: "+" when a
pattern ignores it, "-" when an exception ("!" line) is the last line that
matches it, None when no line does. A path inside a directory that a
pattern ignores is ignored by that pattern, whatever lines match the path
itself.
"""

import os
import subprocess
import tempfile

from tovak_test import clean_env


def scratch_directory(prefix):
    """A new directory for a tree of thousands of small files: in memory
    where the machine has a file system there."""
    memory = "/dev/shm"
    usable = os.path.isdir(memory) and os.access(memory, os.W_OK | os.X_OK)
    return tempfile.mkdtemp(prefix=prefix, dir=memory if usable else None)


class Judge:
    """A git repository at `root`; paths are relative to it, and every
    directory may hold its own .gitignore."""

    def __init__(self, root):
        self.root = root
        self.env = clean_env(HOME=root, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull,
                             XDG_CONFIG_HOME=root)
        subprocess.run(["git", "init", "-q"], cwd=root, env=self.env, check=True)

    def verdicts(self, paths):
        """git's verdict on each of `paths` (a path that exists as a
        directory is judged as one, any other as a file), in one call."""
        if not paths:
            return []
        data = b"".join(p.encode("utf-8") + b"\0" for p in paths)
        proc = subprocess.run(["git", "check-ignore", "--no-index", "--stdin", "-z", "-v", "-n"],
                              cwd=self.root, env=self.env, input=data, capture_output=True,
                              timeout=600)
        if proc.returncode not in (0, 1):
            raise AssertionError(f"git check-ignore failed: {proc.stderr.decode(errors='replace')}")
        fields = proc.stdout.split(b"\0")
        verdicts = []
        for i in range(len(paths)):
            source, _, pattern, path = fields[4 * i:4 * i + 4]
            assert path.decode("utf-8") == paths[i], (path, paths[i])
            verdicts.append(None if not source else "-" if pattern.startswith(b"!") else "+")
        return verdicts


def chain(path):
    """The leading directories of `path`, then the path."""
    parts = path.split("/")
    return ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]


def common(verdicts):
    """The one verdict that all given verdicts other than None share, None
    if there are none, or "disagree"."""
    given = {v for v in verdicts if v is not None}
    return "disagree" if len(given) > 1 else next(iter(given), None)


def rule_of(path, file, templates):
    """Which rule decides `path`, and the verdict it asks of the result.

    `file` and each of `templates` map every path and leading directory to
    its verdict. Parties agree on a path when they agree on it and on each
    of its leading directories, wherever both give a verdict: git decides a
    path inside an ignored directory by the directory.

      ("2", v)  no template gives a verdict on the path or a leading
                directory: the file's verdict v stands;
      ("1", v)  the file gives none on the path or a leading directory,
                and the templates agree: theirs;
      ("3", v)  the file gives one and all agree: the file's;
      ("4", None) the file and a template, or two templates, disagree.
    """
    steps = chain(path)
    if all(t[q] is None for t in templates for q in steps):
        return "2", file[path]
    if all(file[q] is None for q in steps) and all(common(t[q] for t in templates) != "disagree"
                                                   for q in steps):
        return "1", common(t[path] for t in templates)
    if file[path] is not None and all(common([file[q]] + [t[q] for t in templates]) != "disagree"
                                      for q in steps):
        return "3", file[path]
    return "4", None
