// SPDX-License-Identifier: MIT
#include "cli/command_tree.hpp"

#include <string>

namespace cli::command_tree {

namespace {

using parser::Command;
using parser::Positional;

// Example blocks end in two line breaks and an indent; the help screen
// trims them away.
constexpr std::string_view k_top_examples =
  "Examples:\n"
  "\n"
  "    # 将 rust 和 java 项目推荐的 gitignore 条目添加到本地 .gitignore 文件\n"
  "        tovak add rust\n"
  "        tovak add java\n"
  "\n"
  "    # 查看 rust 项目推荐的 gitignore 项清单\n"
  "        tovak show rust\n"
  "\n"
  "    # 查看当前支持的所有项目类型清单\n"
  "        tovak list\n"
  "\n"
  "    # 搜索支持的项目类型\n"
  "        tovak search ja\n"
  "\n"
  "    ";

constexpr std::string_view k_add_examples =
  "Examples:\n"
  "\n"
  "    # 将 rust 项目推荐的 gitignore 条目添加到本地 .gitignore 文件\n"
  "        tovak add rust\n"
  "\n"
  "    # 一次性添加多类型项目\n"
  "        tovak add rust java\n"
  "\n"
  "    ";

constexpr std::string_view k_local_examples =
  "Examples:\n"
  "\n"
  "    # 将本地文件添加到 .gitignore 文件\n"
  "        tovak local .DS_Store\n"
  "        tovak local .zed/ .vscode/ .output/\n"
  "\n"
  "    ";

constexpr std::string_view k_search_examples =
  "Examples:\n"
  "\n"
  "    # 搜索支持的项目类型, 完整匹配\n"
  "        tovak search java\n"
  "\n"
  "    # 搜索支持的项目类型, 关键字搜索\n"
  "        tovak search ja\n"
  "\n"
  "    ";

Command subcommand(std::string_view name, std::string_view about)
{
  Command command;
  command.name = std::string(name);
  command.about = std::string(about);
  return command;
}

Positional argument(std::string_view value_name, std::string_view help, bool multiple)
{
  return Positional{std::string(value_name), std::string(help), multiple, true};
}

Command build()
{
  Command top;
  top.name = std::string(k_name);
  top.about = "tovak - 一款快速生成 gitignore 条目的命令行工具";
  top.after_help = std::string(k_top_examples);
  top.allow_unlisted = true;

  Command add = subcommand(k_add, "添加相关 gitignore 条目");
  add.positional = argument("TYPE", "项目类型, 多个类型之间以空格隔开", true);
  add.after_help = std::string(k_add_examples);

  Command local = subcommand(k_local, "手动添加本地文件或目录条目");
  local.short_flag = 'l';
  // The full-width comma is part of this text.
  local.positional = argument("FILE", "忽略项，多个之间以空格隔开", true);
  local.after_help = std::string(k_local_examples);

  Command show = subcommand(k_show, "查看类型默认忽略条目");
  show.positional = argument("TYPE", "项目类型, 如 Go、Java、Rust 等, 不区分大小写", false);

  Command search = subcommand(k_search, "搜索项目类型");
  search.positional = argument("TYPE", "以关键字搜索项目类型, 不区分大小写", false);
  search.after_help = std::string(k_search_examples);

  Command version = subcommand(k_version, "查看版本号");
  version.short_flag = 'v';

  // The order here is the order of the help screen.
  top.subcommands = {std::move(add),
                     std::move(local),
                     subcommand(k_list, "列出所有支持的类型"),
                     std::move(show),
                     std::move(search),
                     std::move(version),
                     subcommand(k_update, "检查并更新到最新版本")};
  return top;
}

} // namespace

const parser::Command& tree()
{
  static const Command top = build();
  return top;
}

} // namespace cli::command_tree
