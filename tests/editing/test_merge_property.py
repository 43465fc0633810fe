"""The merge that `add` performs, judged by git on generated cases.

Each case is a history and a request, from a small grammar
(lib/ignore_grammar.py): an ignore file F made by up to three earlier
`add`s of templates, with lines of the user's own before and between them
(lines of the grammar, lines of the requested templates and their
opposites), then `add S` of one to three templates, and a set of paths.
The templates come from the collection of tovak_grammar, which is tovak
built with generated templates. tovak_grammar makes F and runs `add S` on
it, giving R, and once more on an empty file, giving R1. git decides every
path under F, under each template of S alone, under R, under R1, and under
the user's own lines of F: those that are no line of a template of S (the
lines of other templates count as the user's). On every path:

H. where the user's own lines match neither the path nor a leading
   directory, R gives R1's verdict: what the file held before does not
   change what `add S` means;

and the rules (lib/git_judge.py, rule_of) hold:

1. where F gives no verdict and the templates agree, R gives theirs;
2. where no template gives one, R gives F's;
3. where F and the templates agree, R gives that verdict.

Where they disagree (4), the test counts how often R keeps F's verdict and
how often a template's; it asserts nothing there, since one party's
exception for a directory can bring another's dormant lines inside it into
force. It counts too how many of the template lines that F held R writes
again, and checks that a second `add S` writes nothing.

The cases come from one seed, printed with the counts; set TOVAK_MERGE_SEED
to replay it and TOVAK_MERGE_CASES to run more (bench/merge runs many).
"""

import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import Counter

import ignore_grammar as grammar
from git_judge import Judge, chain, rule_of, scratch_directory
from tovak_test import EMULATED, SANITIZED, clean_env, command

GRAMMAR_BIN = os.environ.get("TOVAK_GRAMMAR_BIN", "")
GRAMMAR_COLLECTION = os.environ.get("TOVAK_GRAMMAR_COLLECTION", "")
# Emulated and sanitized runs are many times slower: fewer cases there.
CASES = int(os.environ.get("TOVAK_MERGE_CASES", "0")) or (300 if EMULATED else 1500 if SANITIZED else 10000)
SEED = int(os.environ.get("TOVAK_MERGE_SEED", "0")) or random.SystemRandom().randrange(1, 2**32)
# Cases per batch: one directory each, judged by one git call per variant.
BATCH = 2500


def user_lines(rng, texts, requested):
    return grammar.ignore_file(rng, [texts[n] for n in requested])


def generate(rng, texts, count):
    """Cases: the types of S, its templates' texts, the history of F as
    steps ("add", types) and ("lines", lines), and the paths."""
    names = sorted(texts)
    cases = []
    for _ in range(count):
        requested = rng.sample(names, rng.choice([1, 1, 1, 2, 2, 3]))
        # Earlier adds take from the request and from two others.
        pool = requested + rng.sample(names, 2)
        steps = []
        for _ in range(rng.choice([0, 1, 1, 2, 2, 3])):
            if rng.random() < 0.5:
                steps.append(("lines", user_lines(rng, texts, requested)))
            steps.append(("add", rng.sample(pool, rng.randint(1, 3))))
        if not steps or rng.random() < 0.5:
            steps.append(("lines", user_lines(rng, texts, requested)))
        lines = [l for kind, values in steps if kind == "lines" for l in values]
        lines += [l for n in set(requested).union(*(v for k, v in steps if k == "add"))
                  for l in grammar.template_lines(texts[n])]
        files, directories = grammar.paths_for(rng, lines)
        cases.append({"types": [n.lower() for n in requested], "templates": [texts[n] for n in requested],
                      "steps": [(k, [n.lower() for n in v] if k == "add" else v) for k, v in steps],
                      "trailing": rng.random() < 0.7, "files": files, "directories": directories})
    return cases


def entry_lines(text):
    return [l for l in text.decode("utf-8").split("\n") if l.strip() and not l.strip().startswith("#")]


def add_lines(path, lines, trailing):
    """Appends `lines` to the file at `path` as a user would: on a line of
    their own, with a final line break or without."""
    if not lines:
        return
    with open(path, "ab+") as f:
        f.seek(0, os.SEEK_END)
        start = b"\n" if f.tell() > 0 and not _ends_with_break(f) else b""
        f.write(start + "\n".join(lines).encode("utf-8") + (b"\n" if trailing else b""))


def _ends_with_break(f):
    f.seek(-1, os.SEEK_END)
    return f.read(1) == b"\n"


class MergeProperty(unittest.TestCase):

    def setUp(self):
        if not GRAMMAR_BIN:
            self.skipTest("TOVAK_GRAMMAR_BIN is not set")
        with open(GRAMMAR_COLLECTION, encoding="utf-8") as f:
            self.texts = json.load(f)
        self.env = clean_env()
        self.root = scratch_directory("tovak-merge-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def add(self, directory, types):
        # What `add` prints is tested elsewhere; no pipes make a run cheaper.
        return subprocess.run(command(GRAMMAR_BIN, "add", *types), cwd=directory, env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=120).returncode

    def add_all(self, runs):
        """Runs each (directory, types) of `runs`, two at a time."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            outcomes = list(pool.map(self.add, *zip(*runs))) if runs else []
        for run, outcome in zip(runs, outcomes):
            self.assertEqual(outcome, 0, run)

    def read(self, directory):
        path = os.path.join(directory, ".gitignore")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def run_batch(self, cases, first, counts, violations):
        root = tempfile.mkdtemp(dir=self.root)
        judge = Judge(root)
        dirs = [os.path.join(root, f"c{first + i}") for i in range(len(cases))]
        fresh = [os.path.join(root, f"r{first + i}") for i in range(len(cases))]
        for d, r, case in zip(dirs, fresh, cases):
            os.mkdir(d)
            os.mkdir(r)
            for directory in case["directories"]:
                os.makedirs(os.path.join(d, directory), exist_ok=True)
        # The histories, step by step across the cases.
        for step in range(max(len(c["steps"]) for c in cases)):
            runs = []
            for d, case in zip(dirs, cases):
                if step < len(case["steps"]):
                    kind, values = case["steps"][step]
                    if kind == "lines":
                        add_lines(os.path.join(d, ".gitignore"), values, case["trailing"])
                    else:
                        runs.append((d, values))
            self.add_all(runs)
        files = [self.read(d) for d in dirs]
        self.add_all([(d, c["types"]) for d, c in zip(dirs, cases)] +
                     [(r, c["types"]) for r, c in zip(fresh, cases)])
        results, fresh_results = [self.read(d) for d in dirs], [self.read(r) for r in fresh]
        # A second `add S` has nothing to write (tried on every fourth
        # case: runs of tovak are most of the test's time).
        self.add_all([(d, c["types"]) for i, (d, c) in enumerate(zip(dirs, cases)) if i % 4 == 0])
        for i, d in enumerate(dirs):
            again = self.read(d)
            if again != results[i]:
                violations.append((first + i, cases[i], files[i], results[i], None, "again",
                                   results[i], again))

        user = []
        for file, result, case in zip(files, results, cases):
            self.assertTrue(result.startswith(file))
            present = entry_lines(file)
            held = {l for text in case["templates"] for l in grammar.template_lines(text)}
            counts["template lines the file held"] += len(held & set(present))
            counts["held lines written again"] += sum(1 for l in entry_lines(result[len(file):]) if l in present)
            user.append("".join(l + "\n" for l in present if l not in held).encode("utf-8"))

        def judged(texts):
            """The verdicts on each case's paths, under the ignore file
            texts[i] of case i (None: no such variant)."""
            paths = [(i, p) for i, case in enumerate(cases) if texts[i] is not None
                     for p in case["files"] + case["directories"]]
            for d, text in zip(dirs, texts):
                if text is not None:
                    with open(os.path.join(d, ".gitignore"), "wb") as f:
                        f.write(text)
            verdicts = [dict() for _ in cases]
            found = judge.verdicts([f"c{first + i}/{p}" for i, p in paths])
            for (i, p), v in zip(paths, found):
                verdicts[i][p] = v
            return verdicts

        file_verdicts = judged(files)
        template_verdicts = [judged([c["templates"][k].encode() if k < len(c["templates"]) else None
                                     for c in cases]) for k in range(3)]
        result_verdicts = judged(results)
        fresh_verdicts = judged(fresh_results)
        user_verdicts = judged(user)

        for i, case in enumerate(cases):
            templates = [template_verdicts[k][i] for k in range(len(case["templates"]))]
            for path in case["files"] + case["directories"]:
                got = result_verdicts[i][path]
                if all(user_verdicts[i][q] is None for q in chain(path)):
                    counts["H: paths the user's own lines leave alone"] += 1
                    if got != fresh_verdicts[i][path]:
                        violations.append((first + i, case, files[i], results[i], path, "H",
                                           fresh_verdicts[i][path], got))
                rule, wanted = rule_of(path, file_verdicts[i], templates)
                counts[f"rule {rule}"] += 1
                if rule == "4":
                    # Ignored or not: an exception that now matches and no
                    # line that matches both leave a path tracked.
                    ignored = got == "+"
                    file_ignores = file_verdicts[i][path] == "+"
                    if all((t[path] == "+") == file_ignores for t in templates):
                        # They differ on a leading directory only.
                        counts["rule 4, only on a leading directory"] += 1
                    elif ignored == file_ignores:
                        counts["rule 4, F and a template differ: F's verdict kept"] += 1
                    else:
                        counts["rule 4, F and a template differ: a template's verdict"] += 1
                elif got != wanted:
                    violations.append((first + i, case, files[i], results[i], path, rule, wanted, got))

    def test_git_reads_in_the_result_what_the_templates_and_the_file_meant(self):
        rng = random.Random(SEED)
        cases = generate(rng, self.texts, CASES)
        counts, violations = Counter(), []
        for first in range(0, len(cases), BATCH):
            self.run_batch(cases[first:first + BATCH], first, counts, violations)
        counts["cases"] = len(cases)
        report = ", ".join(f"{k}: {v}" for k, v in sorted(counts.items()))
        print(f"\nmerge property: seed {SEED}; {report}; violations: {len(violations)}", file=sys.stderr)
        for index, case, file, result, path, rule, wanted, got in violations[:5]:
            where = "a second add" if path is None else \
                f"path {path!r} ({'directory' if path in case['directories'] else 'file'})"
            print(f"case {index} (seed {SEED}): {case['steps']!r}, then add {' '.join(case['types'])}\n"
                  f"  file: {file!r}\n  templates: {case['templates']!r}\n"
                  f"  result: {result!r}\n  {where}: rule {rule} wants {wanted!r}, got {got!r}",
                  file=sys.stderr)
        self.assertEqual(len(violations), 0, f"seed {SEED}: {len(violations)} violations")


if __name__ == "__main__":
    unittest.main()
