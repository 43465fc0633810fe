// SPDX-License-Identifier: MIT
//
// Each line is compiled to a small automaton over the bytes of a path, and
// the two automata are run together with a third that admits only paths git
// can ask about (segments that are not empty, not "." and not "..", joined
// by single "/"): the lines overlap when the three can reach their ends
// together. The search visits each triple of states once; ignore-file lines
// are short, so this costs microseconds, and it only runs for the few lines
// an append finds in the file already.
//
// The automata follow git's reading and matching of a line to the letter,
// including its corners:
// - a pattern without "/" (after a trailing one is dropped) is matched
//   against the last segment of the path at any depth; "**" is then "*";
// - any other pattern is matched against the whole path relative to the
//   ignore file's directory, a leading "/" dropped; "*", "?" and "[...]" do
//   not match "/"; "**" matches across "/" where it stands between a "/" (or
//   the start) and a "/" (or the end), and "**/" may also match nothing;
// - git compares the pattern's leading characters before its first
//   wildcard on their own and matches the rest as a pattern in its own
//   right, so a "**" that is the first wildcard counts as standing at the
//   start: "ab**/c" matches "abc", "ab/c" and "abx/y/c";
// - "?" and classes match one byte, ranges compare bytes, named classes are
//   ASCII ([:space:] is tab, line feed, carriage return and blank);
// - a class that is not closed, an unknown class name or a backslash at the
//   end make the pattern match nothing, as does an empty pattern; a NUL
//   byte ends the line.
#include "core/pattern_overlap.hpp"

#include <bitset>
#include <cctype>
#include <cstddef>
#include <optional>
#include <vector>

namespace core {
namespace {

using Bytes = std::bitset<256>;

Bytes byte_set(unsigned char c)
{
  Bytes bytes;
  bytes.set(c);
  return bytes;
}

// What a path may hold: any byte but NUL.
Bytes path_bytes()
{
  Bytes bytes;
  bytes.set();
  bytes.reset(0);
  return bytes;
}

// What a wildcard may match: one byte of a segment.
Bytes segment_bytes()
{
  Bytes bytes = path_bytes();
  bytes.reset('/');
  return bytes;
}

// One element of a pattern.
struct Element
{
  enum class Kind {
    byte,      // one byte of `bytes`
    star,      // any bytes within a segment
    any_depth, // any bytes, "/" included
  };
  Kind kind = Kind::byte;
  Bytes bytes;
  bool plain_slash = false; // a "/" written as such, not as "\/"
};

// A pattern as git reads it from a line: the text to match, and whether it
// is matched against the last segment only. None if it matches nothing.
struct Reading
{
  std::string_view text;
  bool last_segment = false;
};

std::optional<Reading> read_line(std::string_view line)
{
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  line = line.substr(0, line.find('\0'));
  if (line.empty() || line.front() == '#') {
    return std::nullopt;
  }
  // Blanks at the end go, unless a backslash escapes the first of them; a
  // line that ends in a lone backslash keeps them all.
  std::optional<std::size_t> blanks_from;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!blanks_from) {
        blanks_from = i;
      }
    } else {
      if (line[i] == '\\' && ++i == line.size()) {
        blanks_from.reset();
        break;
      }
      blanks_from.reset();
    }
  }
  if (blanks_from) {
    line = line.substr(0, *blanks_from);
  }
  if (!line.empty() && line.front() == '!') {
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    line.remove_suffix(1);
  }
  if (line.empty()) {
    return std::nullopt;
  }
  Reading reading{line, line.find('/') == std::string_view::npos};
  if (!reading.last_segment && reading.text.front() == '/') {
    reading.text.remove_prefix(1);
  }
  return reading;
}

// The bytes of the named class, or none for an unknown name.
std::optional<Bytes> named_class(std::string_view name)
{
  int (*test)(int) = nullptr;
  if (name == "alnum") {
    test = [](int c) { return std::isalnum(c); };
  } else if (name == "alpha") {
    test = [](int c) { return std::isalpha(c); };
  } else if (name == "blank") {
    test = [](int c) { return static_cast<int>(c == ' ' || c == '\t'); };
  } else if (name == "cntrl") {
    test = [](int c) { return static_cast<int>(c < 32 || c == 127); };
  } else if (name == "digit") {
    test = [](int c) { return static_cast<int>(c >= '0' && c <= '9'); };
  } else if (name == "graph") {
    test = [](int c) { return static_cast<int>(c > 32 && c < 127); };
  } else if (name == "lower") {
    test = [](int c) { return static_cast<int>(c >= 'a' && c <= 'z'); };
  } else if (name == "print") {
    test = [](int c) { return static_cast<int>(c >= 32 && c < 127); };
  } else if (name == "punct") {
    test = [](int c) { return static_cast<int>(c > 32 && c < 127 && std::isalnum(c) == 0); };
  } else if (name == "space") {
    test = [](int c) { return static_cast<int>(c == ' ' || c == '\t' || c == '\n' || c == '\r'); };
  } else if (name == "upper") {
    test = [](int c) { return static_cast<int>(c >= 'A' && c <= 'Z'); };
  } else if (name == "xdigit") {
    test = [](int c) { return std::isxdigit(c); };
  } else {
    return std::nullopt;
  }
  Bytes bytes;
  for (int c = 0; c < 128; ++c) {
    if (test(c) != 0) {
      bytes.set(static_cast<std::size_t>(c));
    }
  }
  return bytes;
}

// The class that opens at text[at] ("["), read as git reads it; `at` is
// left just past its closing "]". None if the class makes the pattern match
// nothing.
std::optional<Bytes> read_class(std::string_view text, std::size_t& at)
{
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t p = at + 1;
  if (p >= text.size()) {
    return std::nullopt;
  }
  const bool negated = text[p] == '!' || text[p] == '^';
  if (negated) {
    ++p;
  }
  Bytes bytes;
  unsigned previous = 0;
  // The first byte is taken as a member even if it is "]".
  while (true) {
    if (p >= text.size()) {
      return std::nullopt;
    }
    unsigned current = byte_at(p);
    if (current == '\\') {
      if (++p >= text.size()) {
        return std::nullopt;
      }
      current = byte_at(p);
      bytes.set(current);
    } else if (current == '-' && previous != 0 && p + 1 < text.size() && text[p + 1] != ']') {
      current = byte_at(++p);
      if (current == '\\') {
        if (++p >= text.size()) {
          return std::nullopt;
        }
        current = byte_at(p);
      }
      for (unsigned c = previous; c <= current; ++c) {
        bytes.set(c);
      }
      current = 0;
    } else if (current == '[' && p + 1 < text.size() && text[p + 1] == ':') {
      const std::size_t name_start = p + 2;
      std::size_t close = name_start;
      while (close < text.size() && text[close] != ']') {
        ++close;
      }
      if (close >= text.size()) {
        return std::nullopt;
      }
      if (close == name_start || text[close - 1] != ':') {
        // No ":]": the "[" is a member like any other.
        bytes.set('[');
      } else {
        const auto members = named_class(text.substr(name_start, close - name_start - 1));
        if (!members) {
          return std::nullopt;
        }
        bytes |= *members;
        p = close;
        current = 0;
      }
    } else {
      bytes.set(current);
    }
    previous = current;
    if (++p >= text.size()) {
      return std::nullopt;
    }
    if (text[p] == ']') {
      break;
    }
  }
  at = p + 1;
  if (negated) {
    bytes.flip();
  }
  return bytes & segment_bytes();
}

// The elements of the pattern `reading`, or none if it matches nothing.
std::optional<std::vector<Element>> elements_of(const Reading& reading)
{
  const std::string_view text = reading.text;
  // Where git's literal comparison of the leading characters ends.
  const std::size_t first_wildcard = text.find_first_of("*?[\\");
  std::vector<Element> elements;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    Element element;
    if (c == '\\') {
      if (i + 1 == text.size()) {
        return std::nullopt;
      }
      element.bytes = byte_set(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else if (c == '?') {
      element.bytes = segment_bytes();
      ++i;
    } else if (c == '[') {
      auto bytes = read_class(text, i);
      if (!bytes) {
        return std::nullopt;
      }
      element.bytes = *bytes;
    } else if (c == '*') {
      std::size_t end = i;
      while (end < text.size() && text[end] == '*') {
        ++end;
      }
      const bool after_slash = i == 0 || text[i - 1] == '/' || i == first_wildcard;
      const bool before_slash = end == text.size() || text[end] == '/' ||
                                (text[end] == '\\' && end + 1 < text.size() && text[end + 1] == '/');
      element.kind = !reading.last_segment && end - i >= 2 && after_slash && before_slash
                       ? Element::Kind::any_depth
                       : Element::Kind::star;
      i = end;
    } else {
      element.bytes = byte_set(c);
      element.plain_slash = c == '/';
      ++i;
    }
    elements.push_back(element);
  }
  return elements;
}

struct Edge
{
  Bytes bytes;
  std::size_t to = 0;
};

// A nondeterministic automaton over the bytes of a path, with moves that
// take no byte.
struct Automaton
{
  std::vector<std::vector<Edge>> edges;
  std::vector<std::vector<std::size_t>> free_moves;
  std::size_t accept = 0; // the start is state 0

  explicit Automaton(std::size_t states) : edges(states), free_moves(states) {}

  std::size_t add_state()
  {
    edges.emplace_back();
    free_moves.emplace_back();
    return edges.size() - 1;
  }
};

Automaton compile(const Reading& reading, const std::vector<Element>& elements)
{
  // Matched against the last segment: states 0 and 1 walk through the
  // leading directories, the pattern starts at 2.
  const std::size_t base = reading.last_segment ? 2 : 0;
  Automaton automaton(base + elements.size() + 1);
  automaton.accept = base + elements.size();
  if (reading.last_segment) {
    automaton.edges[0].push_back({segment_bytes(), 1});
    automaton.edges[1].push_back({segment_bytes(), 1});
    automaton.edges[1].push_back({byte_set('/'), 0});
    automaton.free_moves[0].push_back(2);
  }
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const Element& element = elements[k];
    const std::size_t state = base + k;
    switch (element.kind) {
    case Element::Kind::byte:
      automaton.edges[state].push_back({element.bytes, state + 1});
      break;
    case Element::Kind::star:
      automaton.edges[state].push_back({segment_bytes(), state});
      automaton.free_moves[state].push_back(state + 1);
      break;
    case Element::Kind::any_depth:
      if (k + 1 < elements.size() && elements[k + 1].plain_slash) {
        // "**/" may match nothing, but only before the "**" has taken a
        // byte: the bytes are taken in a state of their own.
        const std::size_t taking = automaton.add_state();
        automaton.free_moves[state].push_back(state + 2);
        automaton.free_moves[state].push_back(taking);
        automaton.edges[taking].push_back({path_bytes(), taking});
        automaton.free_moves[taking].push_back(state + 1);
      } else {
        automaton.edges[state].push_back({path_bytes(), state});
        automaton.free_moves[state].push_back(state + 1);
      }
      break;
    }
  }
  return automaton;
}

std::optional<Automaton> automaton_of(std::string_view line)
{
  const auto reading = read_line(line);
  if (!reading) {
    return std::nullopt;
  }
  const auto elements = elements_of(*reading);
  if (!elements) {
    return std::nullopt;
  }
  return compile(*reading, *elements);
}

// The paths git asks about, as an automaton over three kinds of byte.
enum ByteKind : std::size_t { slash, dot, other, byte_kinds };
enum PathState : std::size_t { segment_start, one_dot, two_dots, in_segment, path_states, nowhere };

constexpr PathState k_path_moves[path_states][byte_kinds] = {
  /* segment_start */ {nowhere, one_dot, in_segment},
  /* one_dot       */ {nowhere, two_dots, in_segment},
  /* two_dots      */ {nowhere, in_segment, in_segment},
  /* in_segment    */ {segment_start, in_segment, in_segment},
};

// Above this many triples of states the search is not made (see
// patterns_overlap): 2 MB of marks.
constexpr std::size_t k_most_states = std::size_t{1} << 24;

bool meet(const Automaton& a, const Automaton& b)
{
  Bytes kinds[byte_kinds];
  kinds[slash] = byte_set('/');
  kinds[dot] = byte_set('.');
  kinds[other] = segment_bytes() & ~kinds[dot];

  const std::size_t b_states = b.edges.size();
  const auto index = [&](std::size_t i, std::size_t j, std::size_t p) {
    return (i * b_states + j) * path_states + p;
  };
  std::vector<bool> seen(a.edges.size() * b_states * path_states);
  struct State
  {
    std::size_t i, j, p;
  };
  std::vector<State> pending;
  const auto visit = [&](std::size_t i, std::size_t j, std::size_t p) {
    if (!seen[index(i, j, p)]) {
      seen[index(i, j, p)] = true;
      pending.push_back({i, j, p});
    }
  };
  visit(0, 0, segment_start);
  while (!pending.empty()) {
    const auto [i, j, p] = pending.back();
    pending.pop_back();
    if (i == a.accept && j == b.accept && p == in_segment) {
      return true;
    }
    for (const std::size_t next : a.free_moves[i]) {
      visit(next, j, p);
    }
    for (const std::size_t next : b.free_moves[j]) {
      visit(i, next, p);
    }
    for (const Edge& from_a : a.edges[i]) {
      for (const Edge& from_b : b.edges[j]) {
        const Bytes both = from_a.bytes & from_b.bytes;
        for (std::size_t kind = 0; kind < byte_kinds; ++kind) {
          const PathState next = k_path_moves[p][kind];
          if (next != nowhere && (both & kinds[kind]).any()) {
            visit(from_a.to, from_b.to, next);
          }
        }
      }
    }
  }
  return false;
}

} // namespace

bool patterns_overlap(std::string_view a, std::string_view b)
{
  if (a.find('\n') != std::string_view::npos || b.find('\n') != std::string_view::npos) {
    return true;
  }
  const auto first = automaton_of(a);
  if (!first) {
    return false;
  }
  const auto second = automaton_of(b);
  if (!second) {
    return false;
  }
  if (first->edges.size() * second->edges.size() > k_most_states / path_states) {
    return true;
  }
  return meet(*first, *second);
}

} // namespace core
