// SPDX-License-Identifier: MIT
#include "cli/parser/help.hpp"

#include <algorithm>
#include <vector>

namespace cli::parser {

namespace {

// Columns taken by `text` (valid UTF-8): names and flags are narrow.
std::size_t width(std::string_view text)
{
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// One line of the "Commands:" section: the name and, when it has one, the
// short flag ("local, -l").
StyledText entry(const Command& sub)
{
  StyledText text;
  text.append(sub.name, Style::literal);
  if (sub.short_flag) {
    text.append(", ").append(std::string{'-', *sub.short_flag}, Style::literal);
  }
  return text;
}

// "<TYPE>...", "<TYPE>", "[COMMAND]...".
std::string shown_form(const Positional& positional)
{
  const std::string name(positional.value_name);
  std::string shown = positional.required ? "<" + name + ">" : "[" + name + "]";
  if (positional.multiple) {
    shown += "...";
  }
  return shown;
}

void append_section(StyledText& screen, std::string_view heading)
{
  screen.append("\n\n").append(heading, Style::heading).append("\n");
}

void append_commands(StyledText& screen, const Command& command)
{
  std::vector<const Command*> subs;
  for (const Command& sub : command.subcommands) {
    subs.push_back(&sub);
  }
  subs.push_back(&help_subcommand());

  std::vector<StyledText> entries;
  std::size_t longest = 0;
  for (const Command* sub : subs) {
    entries.push_back(entry(*sub));
    longest = std::max(longest, width(entries.back().plain()));
  }
  append_section(screen, "Commands:");
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) {
      screen.append("\n");
    }
    // The about texts start two columns after the longest entry.
    const std::size_t pad = longest + 2 - width(entries[i].plain());
    screen.append("  ").append(entries[i]).append(std::string(pad, ' ')).append(subs[i]->about);
  }
}

} // namespace

Names root_names(std::string_view program)
{
  return {std::string(program), std::string(program)};
}

Names subcommand_names(const Names& parent, const Command& sub)
{
  const std::string name(sub.name);
  std::string shown = name;
  if (sub.short_flag) {
    shown = "{" + name + "|-" + *sub.short_flag + "}";
  }
  return {parent.bin + " " + name, parent.bin + " " + shown};
}

const Command& help_subcommand()
{
  static constexpr Command k_help{
    .name = "help",
    .about = "Print this message or the help of the given subcommand(s)",
    .positional = Positional{.value_name = "COMMAND",
                             .help = "Print help for the subcommand(s)",
                             .multiple = true,
                             .required = false},
    .help_option = false,
  };
  return k_help;
}

StyledText usage_line(const Command& command, const Names& names)
{
  StyledText line;
  line.append(names.usage, Style::literal);
  if (command.positional) {
    line.append(" ").append(shown_form(*command.positional));
  }
  if (!command.subcommands.empty()) {
    line.append(" <COMMAND>");
  }
  return line;
}

StyledText help_screen(const Command& command, const Names& names)
{
  StyledText screen;
  if (!command.about.empty()) {
    screen.append(command.about).append("\n\n");
  }
  screen.append("Usage:", Style::heading).append(" ").append(usage_line(command, names));
  if (!command.subcommands.empty()) {
    append_commands(screen, command);
  }
  if (command.positional) {
    append_section(screen, "Arguments:");
    screen.append("  ").append(shown_form(*command.positional)).append("  ").append(command.positional->help);
  }
  if (command.help_option) {
    append_section(screen, "Options:");
    screen.append("  ")
      .append("-h", Style::literal)
      .append(", ")
      .append("--help", Style::literal)
      .append("  Print help");
  }
  if (!command.after_help.empty()) {
    screen.append("\n\n").append(command.after_help);
  }
  // An after-help text may end in blank lines and indentation; the screen
  // ends in exactly one line break.
  screen.trim_end();
  screen.append("\n");
  return screen;
}

} // namespace cli::parser
