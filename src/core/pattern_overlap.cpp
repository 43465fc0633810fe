// SPDX-License-Identifier: MIT
//
// Each line is compiled to a small automaton over the bytes of a path, and
// the two automata are run together with a third that admits only paths git
// can ask about (segments that are not empty, not "." and not "..", joined
// by single "/"): the lines overlap when the three can reach their ends
// together. The search visits each triple of states once; ignore-file lines
// are short, so this costs microseconds.
//
// An append asks about thousands of pairs, most of which cannot overlap.
// Three things keep it from searching them all. A group of lines is
// indexed by the bytes that the paths of its lines must begin and end with
// (as far as the lines name them), so that a question looks at the lines
// that agree with its line there, and not at the others. Each line has a
// sketch, a few words in one array: those bytes at the first and last eight
// places, and its length where that is fixed; two sketches that disagree
// answer "no" at once. And a line is read once, its shape (the byte sets of
// those places, in full) and its automaton built only when a question gets
// that far, and kept for the next. What remains is bounded by the budget
// (see OverlapSearch).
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

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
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
  int single = -1;          // the one byte of `bytes`, where the line names it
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

// Fills `elements` with the elements of the pattern `reading`; false if it
// matches nothing.
bool elements_of(const Reading& reading, std::vector<Element>& elements)
{
  const std::string_view text = reading.text;
  // Where git's literal comparison of the leading characters ends.
  const std::size_t first_wildcard = text.find_first_of("*?[\\");
  elements.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    Element element;
    if (c == '\\') {
      if (i + 1 == text.size()) {
        return false;
      }
      element.single = static_cast<unsigned char>(text[i + 1]);
      element.bytes = byte_set(static_cast<unsigned char>(element.single));
      i += 2;
    } else if (c == '?') {
      element.bytes = segment_bytes();
      ++i;
    } else if (c == '[') {
      auto bytes = read_class(text, i);
      if (!bytes) {
        return false;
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
      element.single = c;
      element.bytes = byte_set(c);
      element.plain_slash = c == '/';
      ++i;
    }
    elements.push_back(element);
  }
  return true;
}

// The byte sets of the automata of one search, each kept once: an edge
// names its set by number, and the search tests two sets for the three
// kinds of byte that it tells apart, "/", "." and the others.
class ByteSets
{
public:
  using Id = std::uint32_t;

  // The set of `element`, which has one.
  Id of(const Element& element)
  {
    if (element.single < 0) {
      return intern(element.bytes);
    }
    Id& id = m_singles[static_cast<std::size_t>(element.single)];
    if (id == k_none) {
      id = intern(element.bytes);
    }
    return id;
  }

  Id intern(const Bytes& bytes)
  {
    const auto [found, added] = m_ids.try_emplace(bytes, static_cast<Id>(m_parts.size()));
    if (added) {
      Parts parts{bytes, bytes.test('/'), bytes.test('.')};
      parts.others.reset('/');
      parts.others.reset('.');
      m_parts.push_back(parts);
    }
    return found->second;
  }

  struct Meeting
  {
    bool slash, dot, other;
  };

  [[nodiscard]] Meeting meeting(Id a, Id b) const
  {
    const Parts& x = m_parts[a];
    const Parts& y = m_parts[b];
    return {x.slash && y.slash, x.dot && y.dot, (x.others & y.others).any()};
  }

  [[nodiscard]] bool meet(Id a, Id b) const
  {
    const Meeting both = meeting(a, b);
    return both.slash || both.dot || both.other;
  }

private:
  struct Parts
  {
    Bytes others;
    bool slash = false;
    bool dot = false;
  };
  static constexpr Id k_none = std::numeric_limits<Id>::max();
  std::vector<Parts> m_parts;
  std::unordered_map<Bytes, Id> m_ids;
  std::array<Id, 256> m_singles = filled(k_none);

  static constexpr std::array<Id, 256> filled(Id id)
  {
    std::array<Id, 256> ids{};
    ids.fill(id);
    return ids;
  }
};

// A nondeterministic automaton over the bytes of a path, with moves that
// take no byte; the start is state 0. Each state's moves are a slice of one
// array.
struct Automaton
{
  struct Edge
  {
    ByteSets::Id bytes;
    std::uint32_t to;
  };
  std::vector<std::uint32_t> first_edge; // of each state, then the end
  std::vector<Edge> edges;
  std::vector<std::uint32_t> first_free; // of each state, then the end
  std::vector<std::uint32_t> free_moves;
  std::uint32_t accept = 0;

  [[nodiscard]] std::size_t states() const { return first_edge.size() - 1; }
  [[nodiscard]] std::span<const Edge> edges_of(std::uint32_t state) const
  {
    return std::span(edges).subspan(first_edge[state], first_edge[state + 1] - first_edge[state]);
  }
  [[nodiscard]] std::span<const std::uint32_t> free_moves_of(std::uint32_t state) const
  {
    return std::span(free_moves).subspan(first_free[state], first_free[state + 1] - first_free[state]);
  }
};

// Whether `elements[k]` (if there is one) is a "/" that may be skipped: one
// written right after a "**" that stands for any depth, which may match
// nothing.
bool skippable_slash(const std::vector<Element>& elements, std::size_t k)
{
  return k > 0 && k < elements.size() && elements[k].plain_slash &&
         elements[k - 1].kind == Element::Kind::any_depth;
}

// The number of states of the automaton of `elements`.
std::size_t states_of(const Reading& reading, const std::vector<Element>& elements)
{
  std::size_t states = (reading.last_segment ? 2 : 0) + elements.size() + 1;
  for (std::size_t k = 1; k < elements.size(); ++k) {
    states += skippable_slash(elements, k) ? 1 : 0;
  }
  return states;
}

// A move of an automaton being built.
struct Move
{
  std::uint32_t from, bytes, to;
};

// The memory that building automata reuses.
struct Building
{
  std::vector<Move> edges, free_moves;
  std::vector<std::uint32_t> next;
};

Automaton compile(const Reading& reading, const std::vector<Element>& elements, ByteSets& sets,
                  Building& building)
{
  std::vector<Move>& edges = building.edges;
  std::vector<Move>& free_moves = building.free_moves;
  edges.clear();
  free_moves.clear();
  const auto edge = [&](std::size_t from, ByteSets::Id bytes, std::size_t to) {
    edges.push_back({static_cast<std::uint32_t>(from), bytes, static_cast<std::uint32_t>(to)});
  };
  const ByteSets::Id segment = sets.intern(segment_bytes());
  const ByteSets::Id any_byte = sets.intern(path_bytes());
  const auto free_move = [&](std::size_t from, std::size_t to) {
    free_moves.push_back({static_cast<std::uint32_t>(from), 0, static_cast<std::uint32_t>(to)});
  };
  // Matched against the last segment: states 0 and 1 walk through the
  // leading directories, the pattern starts at 2.
  const std::size_t base = reading.last_segment ? 2 : 0;
  std::size_t states = base + elements.size() + 1;
  if (reading.last_segment) {
    edge(0, segment, 1);
    edge(1, segment, 1);
    edge(1, sets.intern(byte_set('/')), 0);
    free_move(0, 2);
  }
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const Element& element = elements[k];
    const std::size_t state = base + k;
    switch (element.kind) {
    case Element::Kind::byte:
      edge(state, sets.of(element), state + 1);
      break;
    case Element::Kind::star:
      edge(state, segment, state);
      free_move(state, state + 1);
      break;
    case Element::Kind::any_depth:
      if (skippable_slash(elements, k + 1)) {
        // "**/" may match nothing, but only before the "**" has taken a
        // byte: the bytes are taken in a state of their own.
        const std::size_t taking = states++;
        free_move(state, state + 2);
        free_move(state, taking);
        edge(taking, any_byte, taking);
        free_move(taking, state + 1);
      } else {
        edge(state, any_byte, state);
        free_move(state, state + 1);
      }
      break;
    }
  }

  Automaton automaton;
  automaton.accept = static_cast<std::uint32_t>(base + elements.size());
  // Each state's moves together, in the order they were made.
  const auto pack = [&](const std::vector<Move>& moves, std::vector<std::uint32_t>& first, auto&& store) {
    first.assign(states + 1, 0);
    for (const Move& move : moves) {
      ++first[move.from + 1];
    }
    for (std::size_t state = 0; state < states; ++state) {
      first[state + 1] += first[state];
    }
    std::vector<std::uint32_t>& next = building.next;
    next.assign(first.begin(), first.end() - 1);
    for (const Move& move : moves) {
      store(next[move.from]++, move);
    }
  };
  automaton.edges.resize(edges.size());
  pack(edges, automaton.first_edge,
       [&](std::uint32_t at, const Move& move) { automaton.edges[at] = {move.bytes, move.to}; });
  automaton.free_moves.resize(free_moves.size());
  pack(free_moves, automaton.first_free,
       [&](std::uint32_t at, const Move& move) { automaton.free_moves[at] = move.to; });
  return automaton;
}

// What every path that a pattern matches has in common, in a form that two
// patterns can be compared by without a search: where the path must begin
// and end, and how long it is. Two patterns whose shapes disagree cannot
// match a common path; the converse does not hold.
struct Shape
{
  bool last_segment = false;       // head and length are of the last segment
  bool fixed = false;              // no "*" nor "**": the length is exact
  std::size_t length = 0;          // the least number of bytes
  std::vector<ByteSets::Id> head;  // what the first bytes are, up to the first "*"
  std::vector<ByteSets::Id> tail;  // what the path's last bytes are, from the last "*"
};

// The elements of `elements` that make a shape's head and tail: [0, head)
// and [tail, size).
struct ShapeBounds
{
  std::size_t head = 0;
  std::size_t tail = 0;
  std::size_t length = 0;
  bool fixed = false;
};

ShapeBounds shape_bounds(const std::vector<Element>& elements)
{
  ShapeBounds bounds;
  bounds.head = elements.size();
  std::size_t after_last_star = 0;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    if (elements[k].kind != Element::Kind::byte) {
      bounds.head = std::min(bounds.head, k);
      after_last_star = k + 1;
    } else if (!skippable_slash(elements, k)) {
      ++bounds.length;
    }
  }
  bounds.fixed = bounds.head == elements.size();
  if (!bounds.fixed && skippable_slash(elements, after_last_star)) {
    ++after_last_star;
  }
  bounds.tail = bounds.fixed ? 0 : after_last_star;
  return bounds;
}

Shape shape_of(const Reading& reading, const std::vector<Element>& elements, ByteSets& sets)
{
  const ShapeBounds bounds = shape_bounds(elements);
  Shape shape;
  shape.last_segment = reading.last_segment;
  shape.fixed = bounds.fixed;
  shape.length = bounds.length;
  for (std::size_t k = 0; k < bounds.head; ++k) {
    shape.head.push_back(sets.of(elements[k]));
  }
  for (std::size_t k = bounds.tail; k < elements.size(); ++k) {
    shape.tail.push_back(sets.of(elements[k]));
  }
  return shape;
}

// Whether byte sets meet at every place where both `a` and `b` have one,
// counting from their fronts or, with `from_back`, from their backs.
bool sets_meet(const std::vector<ByteSets::Id>& a, const std::vector<ByteSets::Id>& b, bool from_back,
               const ByteSets& sets)
{
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    const ByteSets::Id x = from_back ? a[a.size() - 1 - k] : a[k];
    const ByteSets::Id y = from_back ? b[b.size() - 1 - k] : b[k];
    if (!sets.meet(x, y)) {
      return false;
    }
  }
  return true;
}

// Whether two shapes (or sketches) matched against the same part of a path
// allow a length that both match.
template<typename Extent>
bool lengths_meet(const Extent& a, const Extent& b)
{
  return !((a.fixed && a.length < b.length) || (b.fixed && b.length < a.length) ||
           (a.fixed && b.fixed && a.length != b.length));
}

// Both tails are of the whole path, whatever the patterns are matched
// against: a last segment ends where the path does. Heads and lengths are
// of what each is matched against.
bool shapes_meet(const Shape& a, const Shape& b, const ByteSets& sets)
{
  return sets_meet(a.tail, b.tail, true, sets) &&
         (a.last_segment != b.last_segment || (lengths_meet(a, b) && sets_meet(a.head, b.head, false, sets)));
}

// What a line is to the searches, in a few words that tell most pairs of
// lines apart without a pointer followed: kept in one array, it stays in
// the cache while one line is compared with thousands.
struct Sketch
{
  enum class Kind : std::uint8_t {
    unread,
    any,     // holds a line break: taken to overlap every line
    nothing, // matches no path
    pattern,
  };
  Kind kind = Kind::unread;
  bool last_segment = false;
  bool fixed = false;
  std::uint8_t head_bytes = 0; // how many of `head`, from the first, are known
  std::uint8_t tail_bytes = 0;
  std::uint32_t length = 0;    // as Shape::length
  std::size_t states = 0;      // of the line's automaton
  // The head's first 8 places, the first lowest, each a byte where the line
  // names one, and which of them it names (0xFF in each byte that counts).
  std::uint64_t head = 0;
  std::uint64_t head_known = 0;
  // The same of the tail's last 8 places, the last lowest.
  std::uint64_t tail = 0;
  std::uint64_t tail_known = 0;
};

// The bytes that the line names at the first 8 places of [first, last),
// into `bytes` and `known` (see Sketch); returns how many places in a row,
// from the first, it names.
template<typename Elements>
std::uint8_t pack_places(Elements first, Elements last, std::uint64_t& bytes, std::uint64_t& known)
{
  std::uint8_t in_a_row = 0;
  for (unsigned place = 0; first != last && place < 8; ++first, ++place) {
    if (first->single < 0) {
      continue;
    }
    bytes |= static_cast<std::uint64_t>(first->single) << (8 * place);
    known |= std::uint64_t{0xFF} << (8 * place);
    in_a_row += in_a_row == place ? 1 : 0;
  }
  return in_a_row;
}

Sketch sketch_of(const Reading& reading, const std::vector<Element>& elements)
{
  const ShapeBounds bounds = shape_bounds(elements);
  Sketch sketch;
  sketch.kind = Sketch::Kind::pattern;
  sketch.last_segment = reading.last_segment;
  sketch.fixed = bounds.fixed;
  sketch.length = static_cast<std::uint32_t>(
    std::min<std::size_t>(bounds.length, std::numeric_limits<std::uint32_t>::max()));
  sketch.states = states_of(reading, elements);
  const auto head_end = elements.begin() + static_cast<std::ptrdiff_t>(bounds.head);
  const auto tail_begin = elements.rend() - static_cast<std::ptrdiff_t>(bounds.tail);
  sketch.head_bytes = pack_places(elements.begin(), head_end, sketch.head, sketch.head_known);
  sketch.tail_bytes = pack_places(elements.rbegin(), tail_begin, sketch.tail, sketch.tail_known);
  return sketch;
}

// The low `count` bytes of a word.
constexpr std::uint64_t low_bytes(unsigned count)
{
  return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// shapes_meet on what the sketches hold: false only if the shapes do not
// meet.
bool sketches_meet(const Sketch& a, const Sketch& b)
{
  const auto agree = [](std::uint64_t x, std::uint64_t y, std::uint64_t known) { return ((x ^ y) & known) == 0; };
  return agree(a.tail, b.tail, a.tail_known & b.tail_known) &&
         (a.last_segment != b.last_segment ||
          (lengths_meet(a, b) && agree(a.head, b.head, a.head_known & b.head_known)));
}

// The paths git asks about, as an automaton over three kinds of byte.
enum PathState : std::uint8_t { segment_start, one_dot, two_dots, in_segment, path_states, nowhere };

// Where the path automaton goes from each state on "/", "." and another byte.
struct PathMoves
{
  PathState slash, dot, other;
};
constexpr PathMoves k_path_moves[path_states] = {
  /* segment_start */ {nowhere, one_dot, in_segment},
  /* one_dot       */ {nowhere, two_dots, in_segment},
  /* two_dots      */ {nowhere, in_segment, in_segment},
  /* in_segment    */ {segment_start, in_segment, in_segment},
};

// Above this many triples of states the search is not made (see
// patterns_overlap): 2 MB of marks.
constexpr std::size_t k_most_states = std::size_t{1} << 24;

// A line as far as it is compiled: its shape once a question about it gets
// past the sketches, its automaton once one gets past the shapes.
struct Compiled
{
  Shape shape;
  std::optional<Automaton> automaton;
};

constexpr std::uint32_t k_not_compiled = std::numeric_limits<std::uint32_t>::max();

// An entry of a group, under a key: the bytes that its sketch knows, the
// first in the highest byte, and how many there are.
struct Keyed
{
  std::uint64_t bytes = 0;
  std::uint32_t count = 0;
  std::uint32_t entry = 0;

  [[nodiscard]] auto key() const { return std::pair(bytes, count); }
};

using Lists = std::vector<std::span<const Keyed>>;

// The entries of a group by the single bytes that their paths begin (or
// end) with, sorted by them: those whose bytes agree with a line's as far as
// both know them are those whose bytes begin the line's, found for one
// length at a time, and the range of those whose bytes the line's begin.
class ByteIndex
{
public:
  void insert(std::uint64_t packed, unsigned count, std::uint32_t entry)
  {
    m_keys.push_back({high_first(packed, count), count, entry});
  }

  // How many entries agree with the `count` bytes `packed` (as Sketch packs
  // them); their lists are added to `lists`, if given.
  std::size_t agreeing(std::uint64_t packed, unsigned count, Lists* lists)
  {
    if (m_sorted < m_keys.size()) {
      // The entries come in batches, a run's at a time: each is sorted and
      // merged with those before.
      const auto order = [](const Keyed& a, const Keyed& b) {
        return std::pair(a.key(), a.entry) < std::pair(b.key(), b.entry);
      };
      const auto middle = m_keys.begin() + static_cast<std::ptrdiff_t>(m_sorted);
      std::sort(middle, m_keys.end(), order);
      std::inplace_merge(m_keys.begin(), middle, m_keys.end(), order);
      m_sorted = m_keys.size();
    }
    const std::uint64_t bytes = high_first(packed, count);
    const auto by_key = [](const Keyed& a, const Keyed& b) { return a.key() < b.key(); };
    std::size_t size = 0;
    const auto add = [&](auto first, auto last) {
      if (first != last) {
        size += static_cast<std::size_t>(last - first);
        if (lists != nullptr) {
          lists->emplace_back(first, last);
        }
      }
    };
    for (std::uint32_t known = 0; known < count; ++known) {
      const auto [first, last] =
        std::equal_range(m_keys.begin(), m_keys.end(), Keyed{bytes & high_bytes(known), known, 0}, by_key);
      add(first, last);
    }
    const auto first = std::lower_bound(m_keys.begin(), m_keys.end(), Keyed{bytes, count, 0}, by_key);
    const auto last = std::partition_point(
      first, m_keys.end(), [&](const Keyed& key) { return (key.bytes & high_bytes(count)) == bytes; });
    add(first, last);
    return size;
  }

private:
  // The `count` high bytes of a word.
  static constexpr std::uint64_t high_bytes(unsigned count) { return ~low_bytes(8 - count); }

  // The bytes packed as in Sketch, the first in the highest byte instead.
  static std::uint64_t high_first(std::uint64_t packed, unsigned count)
  {
    std::uint64_t bytes = 0;
    for (unsigned k = 0; k < count; ++k) {
      bytes |= ((packed >> (8 * k)) & 0xFF) << (8 * (7 - k));
    }
    return bytes;
  }

  std::vector<Keyed> m_keys;
  std::size_t m_sorted = 0; // how many of m_keys, from the first, are in order
};

// Lines of at least this many states are looked at for every question:
// only a pair with one of them can be too large to search (see
// k_most_states), and that is answered "yes" whatever their sketches say.
constexpr std::size_t k_large_states = std::size_t{1} << 11;
static_assert(k_large_states * k_large_states <= k_most_states / path_states);

struct GroupEntry
{
  std::uint32_t line;
  std::size_t place;
};

struct GroupIndex
{
  std::vector<GroupEntry> entries;
  std::vector<Keyed> all;    // every entry, for the questions the index cannot answer
  std::vector<Keyed> always; // asked about in any case: large lines, those with line breaks
  std::array<ByteIndex, 2> heads, tails; // the other entries, by kind: paths, last segments
};

} // namespace

struct OverlapSearch::State
{
  // Of each line: its text, its sketch (read at its first question), and
  // where it is compiled.
  std::vector<std::string_view> texts;
  std::vector<Sketch> sketches;
  std::vector<std::uint32_t> compiled_at;
  std::vector<Compiled> compiled_lines;
  std::size_t budget = 0;
  bool exhausted = false;
  std::vector<Element> elements; // of the line being read
  ByteSets sets;
  Building building;
  // The search's marks, one bit per triple of states, cleared after each
  // search by the list of those set.
  std::vector<std::uint64_t> seen;
  std::vector<std::uint32_t> marked;
  struct Triple
  {
    std::uint32_t i, j;
    PathState p;
  };
  std::vector<Triple> pending;
  std::vector<GroupIndex> groups;
  Lists lists; // of one question to a group

  // Reads `line` into `elements`; none if it matches nothing.
  std::optional<Reading> read(Line line);
  const Sketch& sketch(Line line);
  // Of a line with a sketch; the shape first.
  const Shape& shape(Line line);
  const Automaton& automaton(Line line);
  enum class Outcome { no, yes, spent };
  Outcome meet(const Automaton& a, const Automaton& b);
};

std::optional<Reading> OverlapSearch::State::read(Line line)
{
  const auto reading = read_line(texts[line]);
  if (!reading || !elements_of(*reading, elements)) {
    return std::nullopt;
  }
  return reading;
}

const Sketch& OverlapSearch::State::sketch(Line line)
{
  Sketch& sketch = sketches[line];
  if (sketch.kind != Sketch::Kind::unread) {
    return sketch;
  }
  if (texts[line].find('\n') != std::string_view::npos) {
    sketch.kind = Sketch::Kind::any;
    return sketch;
  }
  const auto reading = read(line);
  if (!reading) {
    sketch.kind = Sketch::Kind::nothing;
    return sketch;
  }
  sketch = sketch_of(*reading, elements);
  return sketch;
}

const Shape& OverlapSearch::State::shape(Line line)
{
  if (compiled_at[line] == k_not_compiled) {
    // Only lines with a sketch get here.
    const auto reading = read(line);
    compiled_at[line] = static_cast<std::uint32_t>(compiled_lines.size());
    compiled_lines.push_back({shape_of(*reading, elements, sets), std::nullopt});
  }
  return compiled_lines[compiled_at[line]].shape;
}

const Automaton& OverlapSearch::State::automaton(Line line)
{
  Compiled& compiled = compiled_lines[compiled_at[line]];
  if (!compiled.automaton) {
    compiled.automaton.emplace(compile(*read(line), elements, sets, building));
  }
  return *compiled.automaton;
}

OverlapSearch::State::Outcome OverlapSearch::State::meet(const Automaton& a, const Automaton& b)
{
  const std::size_t b_states = b.states();
  const std::size_t triples = a.states() * b_states * path_states;
  if (seen.size() * 64 < triples) {
    seen.resize((triples + 63) / 64);
  }
  Outcome outcome = Outcome::no;
  const auto visit = [&](std::uint32_t i, std::uint32_t j, PathState p) {
    const std::size_t index = (i * b_states + j) * path_states + p;
    std::uint64_t& word = seen[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((word & bit) == 0) {
      word |= bit;
      marked.push_back(static_cast<std::uint32_t>(index / 64));
      pending.push_back({i, j, p});
    }
  };
  visit(0, 0, segment_start);
  while (!pending.empty()) {
    if (budget == 0) {
      outcome = Outcome::spent;
      break;
    }
    --budget;
    const auto [i, j, p] = pending.back();
    pending.pop_back();
    if (i == a.accept && j == b.accept && p == in_segment) {
      outcome = Outcome::yes;
      break;
    }
    for (const std::uint32_t next : a.free_moves_of(i)) {
      visit(next, j, p);
    }
    for (const std::uint32_t next : b.free_moves_of(j)) {
      visit(i, next, p);
    }
    const PathMoves& moves = k_path_moves[p];
    for (const Automaton::Edge& from_a : a.edges_of(i)) {
      for (const Automaton::Edge& from_b : b.edges_of(j)) {
        const ByteSets::Meeting both = sets.meeting(from_a.bytes, from_b.bytes);
        if (moves.slash != nowhere && both.slash) {
          visit(from_a.to, from_b.to, moves.slash);
        }
        if (both.dot) {
          visit(from_a.to, from_b.to, moves.dot);
        }
        if (both.other) {
          visit(from_a.to, from_b.to, moves.other);
        }
      }
    }
  }
  pending.clear();
  for (const std::uint32_t word : marked) {
    seen[word] = 0;
  }
  marked.clear();
  return outcome;
}

OverlapSearch::OverlapSearch(std::size_t budget) : m_state(std::make_unique<State>())
{
  m_state->budget = budget;
}

OverlapSearch::OverlapSearch(OverlapSearch&&) noexcept = default;
OverlapSearch& OverlapSearch::operator=(OverlapSearch&&) noexcept = default;
OverlapSearch::~OverlapSearch() = default;

OverlapSearch::Line OverlapSearch::add(std::string_view line)
{
  m_state->texts.push_back(line);
  m_state->sketches.emplace_back();
  m_state->compiled_at.push_back(k_not_compiled);
  return static_cast<Line>(m_state->texts.size() - 1);
}

bool OverlapSearch::exhausted() const
{
  return m_state->exhausted;
}

bool OverlapSearch::overlap(Line a, Line b)
{
  State& state = *m_state;
  if (state.budget == 0) {
    state.exhausted = true;
    return true;
  }
  --state.budget;
  const Sketch& first = state.sketch(a);
  const Sketch& second = state.sketch(b);
  if (first.kind == Sketch::Kind::any || second.kind == Sketch::Kind::any) {
    return true;
  }
  if (first.kind == Sketch::Kind::nothing || second.kind == Sketch::Kind::nothing) {
    return false;
  }
  if (first.states * second.states > k_most_states / path_states) {
    return true;
  }
  if (!sketches_meet(first, second)) {
    return false;
  }
  // Compiling one line may move the other: both are compiled first.
  state.shape(a);
  state.shape(b);
  if (!shapes_meet(state.shape(a), state.shape(b), state.sets)) {
    return false;
  }
  state.automaton(a);
  state.automaton(b);
  switch (state.meet(state.automaton(a), state.automaton(b))) {
  case State::Outcome::no:
    return false;
  case State::Outcome::yes:
    return true;
  case State::Outcome::spent:
    break;
  }
  state.exhausted = true;
  return true;
}

OverlapSearch::Group OverlapSearch::add_group()
{
  m_state->groups.emplace_back();
  return static_cast<Group>(m_state->groups.size() - 1);
}

void OverlapSearch::insert(Group group, Line line, std::size_t place)
{
  State& state = *m_state;
  GroupIndex& index = state.groups[group];
  const auto entry = static_cast<std::uint32_t>(index.entries.size());
  index.entries.push_back({line, place});
  index.all.push_back({0, 0, entry});
  const Sketch& sketch = state.sketch(line);
  if (sketch.kind == Sketch::Kind::any || sketch.states >= k_large_states) {
    index.always.push_back({0, 0, entry});
  } else if (sketch.kind == Sketch::Kind::pattern) {
    // A line that matches nothing overlaps only those with line breaks,
    // which look at every entry.
    index.heads[sketch.last_segment].insert(sketch.head & low_bytes(sketch.head_bytes), sketch.head_bytes, entry);
    index.tails[sketch.last_segment].insert(sketch.tail & low_bytes(sketch.tail_bytes), sketch.tail_bytes, entry);
  }
}

bool OverlapSearch::overlaps_any(Group group, Line line, std::size_t after)
{
  State& state = *m_state;
  GroupIndex& index = state.groups[group];
  const Sketch sketch = state.sketch(line);
  Lists& lists = state.lists;
  lists.clear();
  if (sketch.kind == Sketch::Kind::nothing) {
    lists.emplace_back(index.always);
  } else if (sketch.kind == Sketch::Kind::any || sketch.states >= k_large_states) {
    lists.emplace_back(index.all);
  } else {
    lists.emplace_back(index.always);
    // Of the lines of each kind, those that agree with this one on the
    // bytes that end their paths, or, of its own kind, on those that begin
    // them, if they are fewer.
    const std::uint64_t head = sketch.head & low_bytes(sketch.head_bytes);
    const std::uint64_t tail = sketch.tail & low_bytes(sketch.tail_bytes);
    for (const bool last_segment : {false, true}) {
      ByteIndex& heads = index.heads[last_segment];
      ByteIndex& tails = index.tails[last_segment];
      if (last_segment == sketch.last_segment &&
          heads.agreeing(head, sketch.head_bytes, nullptr) < tails.agreeing(tail, sketch.tail_bytes, nullptr)) {
        heads.agreeing(head, sketch.head_bytes, &lists);
      } else {
        tails.agreeing(tail, sketch.tail_bytes, &lists);
      }
    }
  }
  for (const std::span<const Keyed> list : lists) {
    for (const Keyed& keyed : list) {
      if (state.budget == 0) {
        state.exhausted = true;
        return true;
      }
      --state.budget;
      const GroupEntry& other = index.entries[keyed.entry];
      if (other.place > after && overlap(line, other.line)) {
        return true;
      }
    }
  }
  return false;
}

bool patterns_overlap(std::string_view a, std::string_view b)
{
  OverlapSearch search(std::numeric_limits<std::size_t>::max());
  const OverlapSearch::Line first = search.add(a);
  const OverlapSearch::Line second = search.add(b);
  return search.overlap(first, second);
}

} // namespace core
