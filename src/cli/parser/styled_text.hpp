// SPDX-License-Identifier: MIT
//
// Text made of spans, each with a role (heading, literal, error, ...), so
// that one help screen or error can be written styled to a terminal and
// plain to a pipe.
//
//   StyledText t;
//   t.append("Usage:", Style::heading).append(" ").append("tovak", Style::literal);
//   t.render(false) -> "Usage: tovak"
//   t.render(true)  -> "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mtovak\x1b[0m"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli::parser {

enum class Style {
  plain,   // about texts, value names, examples
  heading, // "Usage:" and the section headings: bold, underlined
  literal, // command names, flags, the program name: bold
  error,   // "error:": bold red
  invalid, // the offending argument: bold yellow
  valid,   // "tip:" and suggested text: green
};

struct Span
{
  std::string text;
  Style style;
};

class StyledText
{
public:
  StyledText& append(std::string_view text, Style style = Style::plain);
  StyledText& append(const StyledText& other);

  // Removes white space at the end, across spans.
  void trim_end();

  // The text with SGR sequences around every styled span when `colour`,
  // else the bare text.
  [[nodiscard]] std::string render(bool colour) const;

  [[nodiscard]] std::string plain() const { return render(false); }

  [[nodiscard]] const std::vector<Span>& spans() const { return m_spans; }

private:
  // Adjacent spans of one style are merged, so no span is empty.
  std::vector<Span> m_spans;
};

} // namespace cli::parser
