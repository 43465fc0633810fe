"""A small grammar of ignore-file lines, paths and files, for the property
test of the merge that `add` performs.

The names are few and the wildcards many, so that lines of different
templates and of the file match common paths often. Run as a script, it
writes the collection of generated templates that the build embeds in
tovak_grammar (always the same, from a fixed seed):

    python3 ignore_grammar.py OUTPUT.json
"""

import json
import random
import sys

NAMES = ["a", "b", "ab", "a.b", ".a", "c"]
WILD_SEGMENTS = ["*", "a*", "*b", "?", "[ab]", "[!a]", "[a-b]", "*.b", "a?", "[[:alpha:]]", "\\a"]
TEMPLATE_SEED = 23
TEMPLATE_COUNT = 600


def template_name(i):
    return f"G{i:04d}"


def segment(rng):
    r = rng.random()
    if r < 0.45:
        return rng.choice(NAMES)
    if r < 0.85:
        return rng.choice(WILD_SEGMENTS)
    return "**"


def pattern(rng):
    text = "/".join(segment(rng) for _ in range(rng.choice([1, 1, 1, 2, 2, 3])))
    if rng.random() < 0.2:
        text = "/" + text
    if rng.random() < 0.2:
        text += "/"
    return text


def line(rng, exceptions=0.35):
    """One entry line: a pattern, now and then with a trailing blank (which
    git drops), maybe an exception."""
    text = pattern(rng)
    if rng.random() < 0.04:
        text += " "
    if rng.random() < exceptions:
        text = "!" + text
    return text


def template(rng):
    return [line(rng) for _ in range(rng.randint(1, 6))]


def collection():
    rng = random.Random(TEMPLATE_SEED)
    return {template_name(i): "\n".join(template(rng)) + "\n" for i in range(TEMPLATE_COUNT)}


def template_lines(text):
    return [l for l in text.split("\n") if l.strip() and not l.strip().startswith("#")]


def ignore_file(rng, template_texts):
    """The lines of an ignore file: lines of the grammar, lines the
    requested templates hold (present already), and their opposites."""
    lines = []
    template_entries = [l for text in template_texts for l in template_lines(text)]
    for _ in range(rng.choice([0, 1, 2, 3, 4, 5])):
        r = rng.random()
        if r < 0.4 and template_entries:
            lines.append(rng.choice(template_entries))
        elif r < 0.55 and template_entries:
            entry = rng.choice(template_entries)
            lines.append(entry[1:] if entry.startswith("!") else "!" + entry)
        else:
            lines.append(line(rng))
    return lines


def concrete_segment(rng, seg):
    """A name that the segment pattern probably matches."""
    out = ""
    i = 0
    while i < len(seg):
        c = seg[i]
        if c == "*":
            out += rng.choice(["", "", "a", "b", "x"])
        elif c == "?":
            out += rng.choice("abx")
        elif c == "[":
            end = seg.find("]", i + 2)
            end = len(seg) - 1 if end < 0 else end
            out += rng.choice("ab") if not seg.startswith("[!", i) else rng.choice("bc")
            i = end
        elif c == "\\":
            i += 1
            out += seg[i] if i < len(seg) else ""
        else:
            out += c
        i += 1
    return out if out not in ("", ".", "..") else rng.choice(NAMES)


def path_for(rng, text):
    """A path that the line `text` probably matches, or one near it."""
    body = text.lstrip("!").rstrip(" ")
    anchored = "/" in body.rstrip("/")
    parts = []
    for seg in body.strip("/").split("/"):
        if seg == "**":
            parts += [rng.choice(NAMES) for _ in range(rng.randint(0, 2))]
        elif seg:
            parts.append(concrete_segment(rng, seg))
    if not anchored:
        parts = [rng.choice(NAMES) for _ in range(rng.choice([0, 0, 1, 2]))] + parts
    if rng.random() < 0.3:
        parts.append(rng.choice(NAMES))
    parts = parts[:4] or [rng.choice(NAMES)]
    return "/".join(parts)


def paths_for(rng, lines):
    """Paths for one case: near every line, and a few others; directories
    are those with something below them, and a few leaves."""
    paths = {path_for(rng, text) for text in lines}
    for _ in range(2):
        paths.add("/".join(rng.choice(NAMES) for _ in range(rng.randint(1, 3))))
    return close_paths(paths, lambda: rng.random() < 0.3)


def close_paths(paths, leaf_is_directory):
    """`paths` with all their leading directories: (files, directories)."""
    directories = set()
    for path in paths:
        parts = path.split("/")
        for i in range(1, len(parts)):
            directories.add("/".join(parts[:i]))
    files = set()
    for path in sorted(paths):
        if path not in directories:
            (directories if leaf_is_directory() else files).add(path)
    return sorted(files), sorted(directories)


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(collection(), out, ensure_ascii=False, separators=(",", ":"))
