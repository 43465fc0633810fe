"""A second, plain reading of whether two ignore-file lines can match a
common path, for the expected values of the editing tests: each line read
as git reads it and turned into an automaton over the bytes of a path, the
two run together with one that admits only the paths git asks about.

It follows git's matching as tovak's own test does (see
src/core/pattern_overlap.hpp), without any of its shortcuts: a line that
holds a line break overlaps every line, and nothing else is assumed."""

import functools

SLASH, DOT = ord("/"), ord(".")
ALL = frozenset(range(1, 256))
SEGMENT = ALL - {SLASH}

_NAMED = {
    "alnum": lambda c: chr(c).isalnum(),
    "alpha": lambda c: chr(c).isalpha(),
    "blank": lambda c: c in (32, 9),
    "cntrl": lambda c: c < 32 or c == 127,
    "digit": lambda c: 48 <= c <= 57,
    "graph": lambda c: 32 < c < 127,
    "lower": lambda c: 97 <= c <= 122,
    "print": lambda c: 32 <= c < 127,
    "punct": lambda c: 32 < c < 127 and not chr(c).isalnum(),
    "space": lambda c: c in (32, 9, 10, 13),
    "upper": lambda c: 65 <= c <= 90,
    "xdigit": lambda c: chr(c) in "0123456789abcdefABCDEF",
}


def read(line):
    """(pattern bytes, matched against the last segment only), or None if
    the line matches nothing."""
    text = line.encode("utf-8")
    if text.endswith(b"\r"):
        text = text[:-1]
    text = text.split(b"\0")[0]
    if not text or text.startswith(b"#"):
        return None
    # Trailing blanks go unless escaped; a lone backslash at the end keeps them.
    blanks_from, i = None, 0
    while i < len(text):
        if text[i] == 32:
            blanks_from = i if blanks_from is None else blanks_from
        else:
            if text[i] == 92:
                i += 1
                if i == len(text):
                    blanks_from = None
                    break
            blanks_from = None
        i += 1
    if blanks_from is not None:
        text = text[:blanks_from]
    if text.startswith(b"!"):
        text = text[1:]
    if text.endswith(b"/"):
        text = text[:-1]
    if not text:
        return None
    last_segment = b"/" not in text
    if not last_segment and text.startswith(b"/"):
        text = text[1:]
    return text, last_segment


def _class(text, at):
    """The byte set of the class opening at text[at], and the index past it;
    None if it makes the pattern match nothing."""
    p = at + 1
    if p >= len(text):
        return None
    negated = text[p] in b"!^"
    p += negated
    members, previous = set(), 0

    def escaped(p):
        """The byte at p, or the one after a backslash there, and where it is."""
        if text[p] == 92:
            return (text[p + 1], p + 1) if p + 1 < len(text) else (None, p)
        return text[p], p

    while True:
        if p >= len(text):
            return None
        current = text[p]
        if current == 92:
            current, p = escaped(p)
            if current is None:
                return None
            members.add(current)
        elif current == 45 and previous and p + 1 < len(text) and text[p + 1] != 93:
            current, p = escaped(p + 1)
            if current is None:
                return None
            members.update(range(previous, current + 1))
            current = 0
        elif current == 91 and p + 1 < len(text) and text[p + 1] == 58:
            close = text.find(b"]", p + 2)
            if close < 0:
                return None
            if close == p + 2 or text[close - 1] != 58:
                members.add(91)
            else:
                test = _NAMED.get(text[p + 2:close - 1].decode("latin-1"))
                if test is None:
                    return None
                members.update(c for c in range(128) if test(c))
                p, current = close, 0
        else:
            members.add(current)
        previous = current
        p += 1
        if p >= len(text):
            return None
        if text[p] == 93:
            break
    members = ALL - members if negated else members
    return frozenset(members) & SEGMENT, p + 1


def _elements(text, last_segment):
    """[(kind, bytes, plain slash)], kind "byte", "star" or "any"; None if
    the pattern matches nothing."""
    first_wildcard = min((i for i, c in enumerate(text) if c in b"*?[\\"), default=-1)
    elements, i = [], 0
    while i < len(text):
        c = text[i]
        if c == 92:
            if i + 1 == len(text):
                return None
            elements.append(("byte", frozenset([text[i + 1]]), False))
            i += 2
        elif c == 63:
            elements.append(("byte", SEGMENT, False))
            i += 1
        elif c == 91:
            read_class = _class(text, i)
            if read_class is None:
                return None
            elements.append(("byte", read_class[0], False))
            i = read_class[1]
        elif c == 42:
            end = i
            while end < len(text) and text[end] == 42:
                end += 1
            after = i == 0 or text[i - 1] == SLASH or i == first_wildcard
            before = end == len(text) or text[end] == SLASH or text[end:end + 2] == b"\\/"
            deep = not last_segment and end - i >= 2 and after and before
            elements.append(("any" if deep else "star", None, False))
            i = end
        else:
            elements.append(("byte", frozenset([c]), c == SLASH))
            i += 1
    return elements


@functools.lru_cache(maxsize=None)
def automaton(line):
    """(edges, free moves, accepting state) of the line, start 0; None if it
    matches nothing. edges[s] is a list of (byte set, target)."""
    reading = read(line)
    if reading is None:
        return None
    text, last_segment = reading
    elements = _elements(text, last_segment)
    if elements is None:
        return None
    base = 2 if last_segment else 0
    size = base + len(elements) + 1
    edges = [[] for _ in range(size)]
    free = [[] for _ in range(size)]

    def state():
        edges.append([])
        free.append([])
        return len(edges) - 1

    if last_segment:
        edges[0] += [(SEGMENT, 1)]
        edges[1] += [(SEGMENT, 1), (frozenset([SLASH]), 0)]
        free[0].append(2)
    for k, (kind, members, _) in enumerate(elements):
        s = base + k
        if kind == "byte":
            edges[s].append((members, s + 1))
        elif kind == "star":
            edges[s].append((SEGMENT, s))
            free[s].append(s + 1)
        elif k + 1 < len(elements) and elements[k + 1][2]:
            taking = state()
            free[s] += [s + 2, taking]
            edges[taking].append((ALL, taking))
            free[taking].append(s + 1)
        else:
            edges[s].append((ALL, s))
            free[s].append(s + 1)
    return edges, free, base + len(elements)


# The paths git asks about: segments not empty, not "." and not "..".
_PATH = {  # state: (after "/", after ".", after another byte); None: no path
    "start": (None, "dot", "in"),
    "dot": (None, "dots", "in"),
    "dots": (None, "in", "in"),
    "in": ("start", "in", "in"),
}


@functools.lru_cache(maxsize=None)
def overlap(a, b):
    """Whether some path is matched by both lines `a` and `b`."""
    if "\n" in a or "\n" in b:
        return True
    x, y = automaton(a), automaton(b)
    if x is None or y is None:
        return False
    seen, pending = set(), [(0, 0, "start")]
    while pending:
        triple = pending.pop()
        if triple in seen:
            continue
        seen.add(triple)
        i, j, p = triple
        if i == x[2] and j == y[2] and p == "in":
            return True
        pending += [(n, j, p) for n in x[1][i]] + [(i, n, p) for n in y[1][j]]
        for bytes_a, to_a in x[0][i]:
            for bytes_b, to_b in y[0][j]:
                both = bytes_a & bytes_b
                for kind, test in ((0, SLASH in both), (1, DOT in both), (2, bool(both - {SLASH, DOT}))):
                    if test and _PATH[p][kind] is not None:
                        pending.append((to_a, to_b, _PATH[p][kind]))
    return False
