"""The merge that `add` performs, judged by git on generated cases.

Each case is an ignore file F, one to three requested templates and a set
of paths, all from a small grammar (lib/ignore_grammar.py); the templates
come from the collection of tovak_grammar, which is tovak built with
generated templates. tovak_grammar appends to F, giving R, and git decides
every path under F, under each template's text alone, and under R. The
rules (lib/git_judge.py, rule_of) must hold on every path:

1. where F gives no verdict and the templates agree, R gives theirs;
2. where no template gives one, R gives F's;
3. where F and the templates agree, R gives that verdict.

Where they disagree (4), the test counts how often R keeps F's verdict and
how often a template's; it asserts nothing there, since one party's
exception for a directory can bring another's dormant lines inside it into
force.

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
from git_judge import Judge, rule_of, scratch_directory
from tovak_test import EMULATED, SANITIZED, clean_env, command

GRAMMAR_BIN = os.environ.get("TOVAK_GRAMMAR_BIN", "")
GRAMMAR_COLLECTION = os.environ.get("TOVAK_GRAMMAR_COLLECTION", "")
# Emulated and sanitized runs are many times slower: fewer cases there.
CASES = int(os.environ.get("TOVAK_MERGE_CASES", "0")) or (300 if EMULATED else 1500 if SANITIZED else 10000)
SEED = int(os.environ.get("TOVAK_MERGE_SEED", "0")) or random.SystemRandom().randrange(1, 2**32)
# Cases per batch: one directory each, judged by one git call per variant.
BATCH = 2500


def generate(rng, texts, count):
    names = sorted(texts)
    cases = []
    for _ in range(count):
        chosen = rng.sample(names, rng.choice([1, 1, 1, 2, 2, 3]))
        file_lines = grammar.ignore_file(rng, [texts[n] for n in chosen])
        lines = file_lines + [l for n in chosen for l in grammar.template_lines(texts[n])]
        files, directories = grammar.paths_for(rng, lines)
        text = "\n".join(file_lines) + ("\n" if file_lines and rng.random() < 0.7 else "")
        cases.append({"types": [n.lower() for n in chosen], "templates": [texts[n] for n in chosen],
                      "file": text.encode("utf-8"), "files": files, "directories": directories})
    return cases


def entry_lines(text):
    return [l for l in text.decode("utf-8").split("\n") if l.strip() and not l.strip().startswith("#")]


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

    def run_batch(self, cases, first, counts, violations):
        root = tempfile.mkdtemp(dir=self.root)
        judge = Judge(root)
        dirs = [os.path.join(root, f"c{first + i}") for i in range(len(cases))]
        for d, case in zip(dirs, cases):
            os.mkdir(d)
            for directory in case["directories"]:
                os.makedirs(os.path.join(d, directory), exist_ok=True)
            with open(os.path.join(d, ".gitignore"), "wb") as f:
                f.write(case["file"])
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            outcomes = list(pool.map(self.add, dirs, [c["types"] for c in cases]))
        for case, outcome in zip(cases, outcomes):
            self.assertEqual(outcome, 0, case)
        results = []
        for d, case in zip(dirs, cases):
            with open(os.path.join(d, ".gitignore"), "rb") as f:
                result = f.read()
            self.assertTrue(result.startswith(case["file"]))
            results.append(result)
            present = set(entry_lines(case["file"]))
            held = {l for text in case["templates"] for l in grammar.template_lines(text)} & present
            counts["template lines the file held"] += len(held)
            counts["lines repeated"] += sum(1 for l in entry_lines(result[len(case["file"]):]) if l in present)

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

        file_verdicts = judged([c["file"] for c in cases])
        template_verdicts = [judged([c["templates"][k].encode() if k < len(c["templates"]) else None
                                     for c in cases]) for k in range(3)]
        result_verdicts = judged(results)

        for i, case in enumerate(cases):
            templates = [template_verdicts[k][i] for k in range(len(case["templates"]))]
            for path in case["files"] + case["directories"]:
                rule, wanted = rule_of(path, file_verdicts[i], templates)
                got = result_verdicts[i][path]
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
                    violations.append((first + i, case, results[i], path, rule, wanted, got))

    def test_git_reads_in_the_result_what_the_file_and_the_templates_meant(self):
        rng = random.Random(SEED)
        cases = generate(rng, self.texts, CASES)
        counts, violations = Counter(), []
        for first in range(0, len(cases), BATCH):
            self.run_batch(cases[first:first + BATCH], first, counts, violations)
        counts["cases"] = len(cases)
        report = ", ".join(f"{k}: {v}" for k, v in sorted(counts.items()))
        print(f"\nmerge property: seed {SEED}; {report}", file=sys.stderr)
        for index, case, result, path, rule, wanted, got in violations[:5]:
            print(f"case {index} (seed {SEED}): add {' '.join(case['types'])}\n"
                  f"  file: {case['file']!r}\n  templates: {case['templates']!r}\n"
                  f"  result: {result!r}\n  path {path!r} "
                  f"({'directory' if path in case['directories'] else 'file'}): rule {rule} "
                  f"wants {wanted!r}, git says {got!r}", file=sys.stderr)
        self.assertEqual(len(violations), 0, f"seed {SEED}: {len(violations)} paths break a rule")


if __name__ == "__main__":
    unittest.main()
