"""Expected values for the editing tests, derived from the collection."""

import functools

from overlap_model import overlap
from tovak_test import WHITE_SPACE, catalogue, entry_lines, split_lines


def summary(count):
    return f"\n本次成功更新 {count} 个忽略条目\n\n"


def by_bytes(strings):
    return sorted(strings, key=lambda s: s.encode("utf-8"))


def ordered(entries):
    """The order of one append: byte-wise, exceptions ("!...") last."""
    entries = list(entries)
    return (by_bytes(e for e in entries if not e.startswith("!"))
            + by_bytes(e for e in entries if e.startswith("!")))


def runs_of(lines):
    """One template's entry lines (in its order) split into runs of one
    sign: runs 1, 3, ... hold patterns, runs 2, 4, ... "!" lines; a template
    that begins with a "!" line has an empty run 1."""
    runs = []
    for line in lines:
        negative = line.startswith("!")
        if not runs or (len(runs) - 1) % 2 != negative:
            if not runs and negative:
                runs.append([])
            runs.append([])
        runs[-1].append(line)
    return runs


@functools.lru_cache(maxsize=None)
def _catalogue():
    return catalogue()


def file_lines(text):
    """The entry lines of `text`, in its order, repeats kept."""
    return [l for l in split_lines(text) if l.strip(WHITE_SPACE) and not l.strip(WHITE_SPACE).startswith("#")]


def template_lines(type_name):
    """The entry lines of one type's template, in its order, repeats kept."""
    return file_lines(_catalogue().get(type_name.lower(), ""))


def merged(*types):
    """What `add TYPES` writes into a file that holds none of their lines:
    run 1 of every named template, then run 2, and so on, each run sorted
    byte-wise and each line once per run."""
    return merged_over([], *types)


def merged_over(file, *types):
    """What `add TYPES` writes into an ignore file whose entry lines are
    `file`, from the top down: run 1 of every named template, then run 2,
    and so on, each run sorted byte-wise and each line once per run, less
    the lines the file holds. A held line is decided in the last run that holds it and left out
    of its earlier runs; it is written again there if a line of the other
    sign whose last run is earlier, and that can match a path it matches,
    stands after its last occurrence: one written now, or one the file holds
    further down."""
    keys = list(dict.fromkeys(t.lower() for t in types if t.lower() in _catalogue()))
    all_runs = [runs_of(template_lines(k)) for k in keys]
    place = {line: i for i, line in enumerate(file)}
    written_now = len(file)  # the place of a line this append writes
    last_run = {}
    for runs in all_runs:
        for run, lines in enumerate(runs):
            for line in lines:
                last_run[line] = max(last_run.get(line, 0), run)
    decided = ([], [])  # (line, place) by sign, once their last run has passed
    result = []
    for run in range(max((len(r) for r in all_runs), default=0)):
        lines = by_bytes({l for runs in all_runs if run < len(runs) for l in runs[run]})
        for line in lines:
            if line not in place:
                result.append(line)
            elif last_run[line] == run and any(
                    where > place[line] and overlap(line, other) for other, where in decided[1 - run % 2]):
                result.append(line)
                place[line] = written_now
        for line in lines:
            if last_run[line] == run:
                decided[run % 2].append((line, place.get(line, written_now)))
    return result


def lines_of(*types):
    """The distinct entry lines of the named types."""
    cat = catalogue()
    return {line for t in types for line in entry_lines(cat.get(t.lower(), ""))}


def appended(initial, entries, separator):
    """The file after one append of `entries` (already ordered)."""
    if not entries:
        return initial
    return (initial or b"") + (b"\n" if separator else b"") + "\n".join(entries).encode("utf-8")


def printed(entries):
    return "".join(e + "\n" for e in entries) + summary(len(entries))
