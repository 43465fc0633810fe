// SPDX-License-Identifier: MIT
#include "cli/parser/parse.hpp"

#include "cli/parser/help.hpp"
#include "cli/parser/similar.hpp"
#include "util/platform.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace cli::parser {

namespace {

using Args = std::span<const std::string_view>;
using Result = util::Expected<Match, Outcome>;

constexpr std::string_view k_help_long = "help";
constexpr char32_t k_help_short = U'h';

Outcome help_outcome(const Command& command, const Names& names, Stream stream)
{
  return {help_screen(command, names), stream,
          stream == Stream::out ? k_status_help : k_status_usage};
}

// What the closing line of an error tells the user to try.
std::optional<std::string_view> help_hint(const Command& command)
{
  if (command.help_option) {
    return "--help";
  }
  if (!command.subcommands.empty()) {
    return "help";
  }
  return std::nullopt;
}

// "error: MSG", the tips, the usage line and the closing hint.
Outcome usage_error(const Command& command,
                    const StyledText& message,
                    const std::vector<StyledText>& tips,
                    const StyledText& usage)
{
  StyledText text;
  text.append("error:", Style::error).append(" ").append(message);
  if (!tips.empty()) {
    text.append("\n");
    for (const StyledText& tip : tips) {
      text.append("\n  ").append("tip:", Style::valid).append(" ").append(tip);
    }
  }
  text.append("\n\n").append("Usage:", Style::heading).append(" ").append(usage);
  if (const auto hint = help_hint(command)) {
    text.append("\n\nFor more information, try '").append(*hint, Style::literal).append("'.\n");
  } else {
    text.append("\n");
  }
  return {std::move(text), Stream::err, k_status_usage};
}

StyledText quoted_invalid(std::string_view before, std::string_view argument, std::string_view after)
{
  StyledText text;
  text.append(before).append("'").append(argument, Style::invalid).append("'").append(after);
  return text;
}

// "to pass '-x' as a value, use '-- -x'"
StyledText pass_as_value_tip(const std::string& argument)
{
  StyledText tip;
  tip.append("to pass '")
    .append(argument, Style::invalid)
    .append("' as a value, use '")
    .append("-- " + argument, Style::valid)
    .append("'");
  return tip;
}

const Command* find_by_name(const Command& command, std::string_view name)
{
  const auto& subs = command.subcommands;
  const auto found = std::find_if(subs.begin(), subs.end(), [&](const Command& sub) {
    return sub.name == name;
  });
  return found == subs.end() ? nullptr : &*found;
}

const Command* find_by_short_flag(const Command& command, char32_t flag)
{
  const auto& subs = command.subcommands;
  const auto found = std::find_if(subs.begin(), subs.end(), [&](const Command& sub) {
    return sub.short_flag && static_cast<char32_t>(static_cast<unsigned char>(*sub.short_flag)) == flag;
  });
  return found == subs.end() ? nullptr : &*found;
}

// "help WORD...": each word names a subcommand of the command reached so far.
Result help_walk(const Command& top, const Names& top_names, Args words)
{
  const Command* command = &top;
  Names names = top_names;
  for (const std::string_view word : words) {
    const Command* next = nullptr;
    if (!command->subcommands.empty()) {
      next = word == k_help_long ? &help_subcommand() : find_by_name(*command, word);
    }
    if (next == nullptr) {
      return util::unexpected(usage_error(*command,
                                          quoted_invalid("unrecognized subcommand ", util::text::lossy(word), ""),
                                          {},
                                          usage_line(*command, names)));
    }
    names = subcommand_names(names, *next);
    command = next;
  }
  return util::unexpected(help_outcome(*command, names, Stream::out));
}

// The parse of one command of the tree, from some argument on.
class CommandParser
{
public:
  CommandParser(const Command& command, Names names, std::vector<std::string> path)
    : m_command(command), m_names(std::move(names)), m_path(std::move(path))
  {
  }

  // Parses `args` from `index` on; when `skip` > 0, the argument at `index`
  // is a short-option cluster whose first `skip` characters the parent
  // command has consumed.
  Result run(Args args, std::size_t index, std::size_t skip)
  {
    bool trailing = false;
    for (; index < args.size(); ++index) {
      const std::string_view arg = args[index];
      const std::size_t skipped = std::exchange(skip, 0);
      if (!trailing) {
        if (skipped == 0 && !m_command.subcommands.empty()) {
          if (arg == k_help_long) {
            return help_walk(m_command, m_names, args.subspan(index + 1));
          }
          if (const Command* sub = find_by_name(m_command, arg)) {
            return descend(*sub, args, index + 1, 0);
          }
        }
        if (arg == "--") {
          trailing = true;
          continue;
        }
        if (arg.starts_with("--")) {
          return long_option(arg.substr(2));
        }
        if (arg.size() > 1 && arg.front() == '-') {
          return short_cluster(args, index, skipped);
        }
      }
      if (m_command.positional && (m_command.positional->multiple || m_values.empty())) {
        m_values.push_back(arg);
        continue;
      }
      if (m_command.allow_unlisted) {
        return unlisted(args, index);
      }
      if (!m_command.subcommands.empty()) {
        return error(quoted_invalid("unrecognized subcommand ", util::text::lossy(arg), ""), {});
      }
      return error(quoted_invalid("unexpected argument ", util::text::lossy(arg), " found"), {});
    }
    return finish();
  }

private:
  Result descend(const Command& sub, Args args, std::size_t index, std::size_t skip)
  {
    std::vector<std::string> path = m_path;
    path.emplace_back(sub.name);
    CommandParser parser(sub, subcommand_names(m_names, sub), std::move(path));
    return parser.run(args, index, skip);
  }

  Result error(const StyledText& message, const std::vector<StyledText>& tips)
  {
    return util::unexpected(usage_error(m_command, message, tips, usage_line(m_command, m_names)));
  }

  Result help(Stream stream) { return util::unexpected(help_outcome(m_command, m_names, stream)); }

  // The values collected so far must be UTF-8 before anything acts on them.
  std::optional<Result> check_values()
  {
    const bool valid = std::all_of(m_values.begin(), m_values.end(), [](std::string_view value) {
      return util::text::is_valid_utf8(value);
    });
    if (valid) {
      return std::nullopt;
    }
    StyledText message;
    message.append("invalid UTF-8 was detected in one or more arguments");
    return error(message, {});
  }

  Result help_requested()
  {
    if (auto invalid = check_values()) {
      return std::move(*invalid);
    }
    return help(Stream::out);
  }

  // Options never take values, so an option that is not "--help" is an
  // error whatever follows it. A command with a positional argument first
  // tells how to pass the argument as a value; a likely misspelling of
  // "--help" may follow as a further tip.
  Result long_option(std::string_view body)
  {
    const std::size_t equals = body.find('=');
    const std::string_view flag = body.substr(0, equals);
    std::vector<StyledText> tips;
    if (m_command.help_option && flag == k_help_long) {
      if (equals == std::string_view::npos) {
        return help_requested();
      }
      if (m_command.positional) {
        tips.push_back(pass_as_value_tip("--" + util::text::lossy(body)));
      }
      StyledText message;
      message.append("unexpected value '")
        .append(util::text::lossy(body.substr(equals + 1)), Style::invalid)
        .append("' for '")
        .append("--help", Style::literal)
        .append("' found; no more were expected");
      return error(message, tips);
    }
    const std::string argument = "--" + util::text::lossy(flag);
    if (m_command.positional) {
      tips.push_back(pass_as_value_tip(argument));
    }
    if (m_command.help_option && jaro(util::text::lossy(flag), k_help_long) > k_suggestion_threshold) {
      StyledText tip;
      tip.append("a similar argument exists: '").append("--help", Style::valid).append("'");
      tips.push_back(std::move(tip));
    }
    return error(quoted_invalid("unexpected argument ", argument, " found"), tips);
  }

  Result short_cluster(Args args, std::size_t index, std::size_t skip)
  {
    const std::string_view cluster = args[index].substr(1);
    std::size_t pos = 0;
    std::size_t seen = 0;
    while (pos < cluster.size()) {
      const std::size_t length = util::text::sequence_length(cluster, pos);
      if (length == 0) {
        return unknown_short("-" + util::text::lossy(cluster.substr(pos)));
      }
      std::size_t next = pos;
      const char32_t letter = util::text::decode_at(cluster, next);
      ++seen;
      if (seen <= skip) {
        pos = next;
        continue;
      }
      if (m_command.help_option && letter == k_help_short) {
        return help_requested();
      }
      if (const Command* sub = find_by_short_flag(m_command, letter)) {
        // The rest of the cluster belongs to the subcommand.
        return next == cluster.size() ? descend(*sub, args, index + 1, 0) : descend(*sub, args, index, seen);
      }
      return unknown_short("-" + std::string(cluster.substr(pos, next - pos)));
    }
    // Not reached: a parent hands over a cluster only with letters left.
    return run(args, index + 1, 0);
  }

  Result unknown_short(const std::string& argument)
  {
    std::vector<StyledText> tips;
    if (m_command.positional) {
      tips.push_back(pass_as_value_tip(argument));
    }
    return error(quoted_invalid("unexpected argument ", argument, " found"), tips);
  }

  Result unlisted(Args args, std::size_t index)
  {
    const std::string_view name = args[index];
    if (!util::text::is_valid_utf8(name)) {
      StyledText message;
      message.append("invalid UTF-8 was detected in one or more arguments");
      return error(message, {});
    }
    Match match;
    match.command = &m_command;
    match.path = m_path;
    match.path.emplace_back(name);
    match.unlisted = true;
    for (const std::string_view rest : args.subspan(index + 1)) {
      match.values.emplace_back(rest);
    }
    return match;
  }

  Result finish()
  {
    if (auto invalid = check_values()) {
      return std::move(*invalid);
    }
    const bool missing_values = m_command.positional && m_command.positional->required && m_values.empty();
    if (!m_command.subcommands.empty() || missing_values) {
      return help(Stream::err);
    }
    Match match;
    match.command = &m_command;
    match.path = m_path;
    match.values.assign(m_values.begin(), m_values.end());
    return match;
  }

  const Command& m_command;
  Names m_names;
  std::vector<std::string> m_path;
  std::vector<std::string_view> m_values;
};

} // namespace

Result parse(const Command& root, std::string_view program, Args args)
{
  CommandParser parser(root, root_names(program), {});
  return parser.run(args, 0, 0);
}

std::string program_name(std::string_view argv0, std::string_view fallback)
{
  // The last component that is neither empty nor ".", as a path library
  // names a file.
  const std::string_view separators = util::platform::path_separators();
  std::string_view last;
  std::size_t end = argv0.size();
  while (end > 0) {
    const std::size_t slash = argv0.find_last_of(separators, end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = argv0.substr(start, end - start);
    if (!component.empty() && component != ".") {
      last = component;
      break;
    }
    if (slash == std::string_view::npos) {
      break;
    }
    end = slash;
  }
  // Where executables carry a suffix (".exe"), the name leaves it out,
  // written in whatever case.
  const std::string_view suffix = util::platform::executable_suffix();
  if (!suffix.empty() && last.size() > suffix.size()
      && std::equal(suffix.begin(), suffix.end(), last.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); })) {
    last.remove_suffix(suffix.size());
  }
  if (last.empty() || last == ".." || !util::text::is_valid_utf8(last)) {
    return std::string(fallback);
  }
  return std::string(last);
}

} // namespace cli::parser
