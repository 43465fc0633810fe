// SPDX-License-Identifier: MIT
#include "cli/parser/styled_text.hpp"

#include "util/terminal.hpp"

namespace cli::parser {

namespace {

// Builds text as a list of styled spans and renders it to one string, with or without terminal
// sequences. Both appends share one merging step, and rendering asks sgr for a span's opening
// sequence, where an empty answer means the span is written bare.
std::string_view sgr(Style style)
{
  using namespace util::terminal;
  switch (style) {
  case Style::plain: return {};
  case Style::heading: return k_bold_underline;
  case Style::literal: return k_bold;
  case Style::error: return k_bold_red;
  case Style::invalid: return k_bold_yellow;
  case Style::valid: return k_green;
  }
  return {};
}

bool is_space(char c)
{
  // Listed by hand, since std::isspace depends on the locale and is undefined for negative char
  // values, which UTF-8 bytes can be.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

StyledText& StyledText::append(std::string_view text, Style style)
{
  if (text.empty()) {
    return *this;
  }
  if (!m_spans.empty() && m_spans.back().style == style) {
    m_spans.back().text.append(text);
  } else {
    m_spans.push_back({std::string(text), style});
  }
  return *this;
}

StyledText& StyledText::append(const StyledText& other)
{
  for (const Span& span : other.m_spans) {
    append(span.text, span.style);
  }
  return *this;
}

void StyledText::trim_end()
{
  while (!m_spans.empty()) {
    std::string& text = m_spans.back().text;
    std::size_t end = text.size();
    while (end > 0 && is_space(text[end - 1])) {
      --end;
    }
    text.resize(end);
    // Text is left, so the trailing white space ended in this span; otherwise the emptied span is
    // dropped and the one before it is trimmed.
    if (!text.empty()) {
      return;
    }
    m_spans.pop_back();
  }
}

std::string StyledText::render(bool colour) const
{
  std::string out;
  for (const Span& span : m_spans) {
    const std::string_view style = colour ? sgr(span.style) : std::string_view{};
    if (style.empty()) {
      out += span.text;
    } else {
      out.append(style).append(span.text).append(util::terminal::k_reset);
    }
  }
  return out;
}

} // namespace cli::parser
