"""The merge that `add` performs keeps what the templates and the file mean,
with git as the judge: the reported cases as exact bytes, the same `add`
after different histories, and every template of the collection, alone and
in pairs."""

import concurrent.futures
import itertools
import os
import re
import shutil
import subprocess
import sys
import unittest
from collections import Counter

from editing_support import file_lines, merged, merged_over, printed, runs_of, summary, template_lines
from git_judge import Judge, chain, rule_of, scratch_directory
from tovak_test import BIN, EMULATED, SANITIZED, WINDOWS, TempDirTest, catalogue, clean_env, command


class Reported(TempDirTest):
    """The reported cases, and lines the file holds on either side of an
    exception."""

    def setUp(self):
        super().setUp()
        self.judge = Judge(self.dir)

    def add(self, initial, key, expected):
        if initial is not None:
            self.write(".gitignore", initial)
        result = self.tovak("add", key)
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertEqual(result.stdout, printed(expected))
        body = "\n".join(expected).encode()
        self.assertEqual(self.read(".gitignore"), (initial + b"\n" if initial else b"") + body)

    def assert_verdicts(self, verdicts, directories=()):
        for directory in directories:
            os.makedirs(self.path(directory), exist_ok=True)
        paths = list(verdicts)
        self.assertEqual(dict(zip(paths, self.judge.verdicts(paths))), verdicts)

    def test_an_exception_the_file_and_the_template_share_stays_in_force(self):
        # Node's ".env.*" would come after the file's "!.env.example" and
        # cancel it: the exception is written again after it.
        runs = runs_of(template_lines("node"))
        self.assertIn(".env.*", runs[0])
        self.assertEqual(runs[1], ["!.env.example"])
        self.add(b"*.env*\n!.env.example\n", "node", merged("node"))
        self.assert_verdicts({".env.example": "-", ".env": "+", ".env.local": "+"})

    def test_a_later_pattern_of_the_template_stays_after_its_exception(self):
        runs = runs_of(template_lines("jenkins_home"))
        self.assertIn("!jobs/**/", runs[3])
        self.assertIn("jobs/**/*workspace", runs[6])
        self.add(None, "jenkins_home", merged("jenkins_home"))
        self.assertEqual(merged("jenkins_home"), [l for run in runs for l in sorted(run)])
        self.assert_verdicts({"jobs/x/workspace": "+", "jobs/x/builds": "+", "jobs/x/config.xml": "-",
                              "jobs/x/other": "-"},
                             directories=["jobs/x/workspace", "jobs/x/builds", "jobs/x/other"])

    def test_an_exception_the_file_holds_after_the_pattern_is_left_out(self):
        # The file has ".vscode/*" and one of the template's exceptions after
        # it: leaving both out changes nothing.
        lines = merged("visualstudiocode")
        initial = b".vscode/*\n!.vscode/settings.json\n"
        self.add(initial, "visualstudiocode",
                 [l for l in lines if l not in (".vscode/*", "!.vscode/settings.json")])
        self.assert_verdicts({".vscode/settings.json": "-", ".vscode/x": "+", "a.vsix": "+"})

    def test_an_exception_the_file_holds_alone_is_written_again(self):
        # ".vscode/*" is new and would end the file's exception.
        lines = merged("visualstudiocode")
        self.add(b"!.vscode/settings.json\n", "visualstudiocode", lines)
        self.assert_verdicts({".vscode/settings.json": "-", ".vscode/x": "+"})

    def test_a_pattern_the_file_holds_after_an_exception_of_the_template(self):
        # The reverse: the file holds the pattern that the template writes
        # after an exception which it overlaps; it is written again after
        # the exception. The file's line stays as the user wrote it.
        self.add(b"jobs/**/*workspace\n", "jenkins_home", merged("jenkins_home"))
        os.makedirs(self.path("jobs/x/workspace"))
        self.assert_verdicts({"jobs/x/workspace": "+"})

    def test_a_pattern_the_file_holds_after_exceptions_it_does_not_overlap(self):
        runs = runs_of(template_lines("node"))
        self.assertIn("vite.config.js.timestamp-*", runs[4])
        lines = merged("node")
        self.assertEqual(lines.count("vite.config.js.timestamp-*"), 1)
        lines.remove("vite.config.js.timestamp-*")
        self.add(b"vite.config.js.timestamp-*\n", "node", lines)
        self.assert_verdicts({"vite.config.js.timestamp-1": "+"})


class Histories(TempDirTest):
    """The same `add` decides alike whatever the file held before: Symfony
    keeps bin/console out of Visual Studio's pattern over bin/, which stands
    in an earlier run, also where the file got Symfony's lines first."""

    def test_bin_console_stays_tracked_whatever_came_first(self):
        visual_studio, symfony = runs_of(template_lines("visualstudio")), runs_of(template_lines("symfony"))
        self.assertIn("**/[Bb]in/*", visual_studio[0])
        later = [i for i, run in enumerate(symfony) if "!bin/console" in run]
        self.assertTrue(later and later[0] > 0, symfony)
        for earlier in ([], [["symfony"]], [["symfony"], ["visualstudio"]]):
            with self.subTest(earlier=earlier):
                self.setUp()
                judge = Judge(self.dir)
                for types in earlier:
                    self.assertEqual(self.tovak("add", *types).status, 0)
                initial = self.read(".gitignore") if earlier else b""
                expected = merged_over(file_lines(initial.decode()), "visualstudio", "symfony")
                result = self.tovak("add", "visualstudio", "symfony")
                self.assertEqual((result.status, result.stderr, result.stdout), (0, "", printed(expected)))
                self.assertEqual(self.read(".gitignore"),
                                 (initial + b"\n" if initial else b"") + "\n".join(expected).encode())
                if earlier:
                    self.assertIn("!bin/console", expected)
                self.assertEqual(judge.verdicts(["bin/console", "bin/other", "src/bin/x"]), ["-", "+", "+"])
                # A second run has nothing to add.
                again = self.tovak("add", "visualstudio", "symfony")
                self.assertEqual((again.status, again.stdout), (0, summary(0)))


def instances(line):
    """Paths that the template line `line` matches or nearly matches: its
    wildcards filled in two ways, below the top and one level down, and a
    path inside each."""
    body = line[1:] if line.startswith("!") else line
    body = re.sub(r"(?<!\\) +$", "", body).strip("/")
    results = set()
    for fill, deep in (("x", ""), ("", "d/e")):
        parts = []
        for seg in body.split("/"):
            if seg == "**":
                parts += [deep] if deep else []
                continue
            seg = re.sub(r"\[!?\]?[^]]*\]", lambda m: m.group(0).lstrip("[!^")[:1] or "c", seg)
            seg = re.sub(r"\\(.)", r"\1", seg.replace("*", fill).replace("?", "q"))
            parts.append(seg or "x")
        path = "/".join(p for p in parts if p)
        for candidate in (path, "sub/" + path, path + "/f"):
            segments = candidate.split("/")
            if all(s and s not in (".", "..", ".git", ".gitignore") and len(s.encode()) < 200
                   for s in segments):
                results.add(candidate)
    return results


class EveryTemplate(unittest.TestCase):
    """`add` of every template into an empty file means what the template's
    text means, on every path derived from its lines; pairs of templates
    mean what both do wherever they agree."""

    def setUp(self):
        self.root = scratch_directory("tovak-every-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.judge = Judge(self.root)
        self.catalogue = catalogue()

    def add(self, directory, keys):
        proc = subprocess.run(command(BIN, "add", *keys), cwd=directory, env=clean_env(),
                              capture_output=True, timeout=120)
        # What it printed, too: a failure that says nothing on standard
        # error is then told apart by how far it got.
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), (keys, proc.stdout[-200:]))
        with open(os.path.join(directory, ".gitignore"), "rb") as f:
            return f.read()

    def cases(self, groups):
        """Per group of keys: its directory, the paths to judge, and the
        file `add` makes there from nothing."""
        cases = []
        for n, keys in enumerate(groups):
            directory = os.path.join(self.root, f"k{n}")
            paths = set()
            for key in keys:
                for line in template_lines(key):
                    paths |= instances(line)
            files, directories = set(), set()
            for path in paths:
                steps = chain(path)
                directories.update(steps[:-1])
                files.add(steps[-1])
            files -= directories
            for d in directories:
                os.makedirs(os.path.join(directory, d), exist_ok=True)
            os.makedirs(directory, exist_ok=True)
            cases.append((directory, sorted(files | directories), self.add(directory, keys)))
        return cases

    def verdicts(self, cases, texts):
        for (directory, _, _), text in zip(cases, texts):
            with open(os.path.join(directory, ".gitignore"), "wb") as f:
                f.write(text)
        queries = [(n, p) for n, (_, paths, _) in enumerate(cases) for p in paths]
        found = self.judge.verdicts([f"k{n}/{p}" for n, p in queries])
        verdicts = [dict() for _ in cases]
        for (n, p), v in zip(queries, found):
            verdicts[n][p] = v
        return verdicts

    def test_each_template_alone(self):
        keys = sorted(self.catalogue)
        cases = self.cases([[k] for k in keys])
        wanted = self.verdicts(cases, [self.catalogue[k].encode() for k in keys])
        got = self.verdicts(cases, [result for _, _, result in cases])
        wrong = [(k, p, w[p], g[p]) for k, w, g in zip(keys, wanted, got) for p in w if w[p] != g[p]]
        print(f"\nevery template: {len(keys)} templates, "
              f"{sum(len(p) for _, p, _ in cases)} paths", file=sys.stderr)
        self.assertEqual(wrong[:20], [])

    def test_pairs_of_templates(self):
        # Each template with exceptions, paired with the next such one and
        # with the next one without; where they agree, the result says what
        # both say.
        keys = sorted(self.catalogue)
        with_exceptions = [k for k in keys if any(l.startswith("!") for l in template_lines(k))]
        without = [k for k in keys if k not in with_exceptions]
        pairs = []
        for i, key in enumerate(with_exceptions):
            pairs.append([key, with_exceptions[(i + 1) % len(with_exceptions)]])
            pairs.append([key, without[i % len(without)]])
        cases = self.cases(pairs)
        alone = [self.verdicts(cases, [self.catalogue[pair[k]].encode() for pair in pairs]) for k in (0, 1)]
        got = self.verdicts(cases, [result for _, _, result in cases])
        counts, wrong = Counter(), []
        for n, pair in enumerate(pairs):
            for path in cases[n][1]:
                rule, wanted = rule_of(path, {q: None for q in chain(path)}, [alone[0][n], alone[1][n]])
                counts[rule] += 1
                if rule != "4" and got[n][path] != wanted:
                    wrong.append((pair, path, wanted, got[n][path]))
        print(f"\npairs: {len(pairs)} pairs, paths by rule: {dict(counts)}", file=sys.stderr)
        self.assertEqual(wrong[:20], [])

    def test_pairs_with_exceptions_after_each_history(self):
        # Every pair of the templates with "!" lines, whichever of them the
        # file got first and in whichever order: `add A B` then gives every
        # path the verdict it gives on an empty file, and once more it
        # writes nothing. Emulated and sanitized runs, many times slower,
        # take every tenth or every fourth pair. TOVAK_MERGE_PARTNERS=N
        # adds each template without "!" lines, paired with N of those with
        # them, in turn before and after it (bench/merge-pairs).
        keys = sorted(k for k in self.catalogue if any(l.startswith("!") for l in template_lines(k)))
        pairs = list(itertools.combinations(keys, 2))[::40 if WINDOWS else 10 if EMULATED else 4 if SANITIZED else 1]
        partners = int(os.environ.get("TOVAK_MERGE_PARTNERS", "0"))
        plain = sorted(k for k in self.catalogue if k not in keys)
        for i, key in enumerate(plain):
            for j in range(partners):
                other = keys[(i * partners + j) % len(keys)]
                pairs.append((other, key) if j % 2 == 0 else (key, other))
        histories = {"A; A B": lambda a, b: [[a]], "B; A B": lambda a, b: [[b]],
                     "A; B; A B": lambda a, b: [[a], [b]], "B; A; A B": lambda a, b: [[b], [a]]}
        cases = self.cases([list(pair) for pair in pairs])

        def history(n, name):
            """The file that `add A B` makes after the history `name` of
            pair n, what a second `add A B` adds to it, and how many lines
            that the file held the first wrote again."""
            directory = os.path.join(self.root, f"h{n}-{name.replace(' ', '').replace(';', '-')}")
            os.mkdir(directory)
            for keys in histories[name](*pairs[n]):
                held = self.add(directory, keys)
            result = self.add(directory, pairs[n])
            again = self.add(directory, pairs[n])
            shutil.rmtree(directory)
            repeated = set(held.decode().split("\n")) & set(result[len(held):].decode().split("\n")) - {""}
            return result, again[len(result):], len(repeated)

        jobs = [(n, name) for n in range(len(pairs)) for name in histories]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = dict(zip(jobs, pool.map(lambda job: history(*job), jobs)))
            fresh_again = list(pool.map(lambda n: self.add(cases[n][0], pairs[n])[len(cases[n][2]):],
                                        range(len(pairs))))
        grown = [(pairs[n], name, added) for (n, name), (_, added, _) in results.items() if added]
        grown += [(pairs[n], "", added) for n, added in enumerate(fresh_again) if added]
        fresh = self.verdicts(cases, [result for _, _, result in cases])
        wrong, judged = [], 0
        for name in histories:
            got = self.verdicts(cases, [results[(n, name)][0] for n in range(len(pairs))])
            for n, pair in enumerate(pairs):
                judged += len(fresh[n])
                wrong += [(pair, name, p, fresh[n][p], got[n][p]) for p in fresh[n] if got[n][p] != fresh[n][p]]
        print(f"\nhistories: {len(keys)} templates with exceptions, {len(plain) if partners else 0} without, "
              f"{len(pairs)} pairs, "
              f"{len(histories)} histories each, {judged} paths judged, {len(wrong)} verdicts wrong, "
              f"{sum(r[2] for r in results.values())} held lines written again", file=sys.stderr)
        self.assertEqual(wrong[:20], [])
        self.assertEqual(grown[:20], [])


if __name__ == "__main__":
    unittest.main()
