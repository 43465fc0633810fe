"""Expected values for the editing tests, derived from the collection."""

from tovak_test import catalogue, entry_lines


def summary(count):
    return f"\n本次成功更新 {count} 个忽略条目\n\n"


def by_bytes(strings):
    return sorted(strings, key=lambda s: s.encode("utf-8"))


def ordered(entries):
    """The order of one append: byte-wise, exceptions ("!...") last."""
    entries = list(entries)
    return (by_bytes(e for e in entries if not e.startswith("!"))
            + by_bytes(e for e in entries if e.startswith("!")))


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
