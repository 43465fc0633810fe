// SPDX-License-Identifier: MIT
#include "cli/command_tree.hpp"

#include "cli/cmd.hpp"
#include "logging/log.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace cli::command_tree {

namespace {

using parser::Command;
using parser::Invocation;
using parser::Positional;
using parser::ValueCase;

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

// The handlers: each emits the dispatcher's record for its command, with
// the values as typed, and calls the command function.
constexpr std::string_view k_log_target = "tovak::cli::cli";

int add(Invocation call)
{
  LOG_INFO(k_log_target, "Adding {}", util::quoted_list(call.typed));
  return cmd::add(std::move(call.values));
}

int local(Invocation call)
{
  LOG_INFO(k_log_target, "Adding {}", util::quoted_list(call.typed));
  return cmd::local(std::move(call.values));
}

int list(Invocation /*call*/)
{
  return cmd::list();
}

int show(Invocation call)
{
  LOG_DEBUG(k_log_target, "Show {}", util::quoted_list(call.typed));
  return cmd::show(std::move(call.values));
}

int search(Invocation call)
{
  LOG_DEBUG(k_log_target, "Search {}", util::quoted(call.typed.front()));
  return cmd::search(call.values.front());
}

int version(Invocation /*call*/)
{
  return cmd::version();
}

int update(Invocation /*call*/)
{
  return cmd::update();
}

// A word in the subcommand position that names no subcommand is answered,
// not rejected.
int unlisted(Invocation call)
{
  LOG_DEBUG(k_log_target, "不支持命令 {} 及参数 {}", util::quoted(call.name), util::quoted_os_list(call.typed));
  return cmd::print(fmt::format("不支持命令{}\n", util::quoted(call.name)));
}

// The order here is the order of the help screen.
constexpr Command k_subcommands[] = {
  {
    .name = k_add,
    .about = "添加相关 gitignore 条目",
    .after_help = k_add_examples,
    .positional = Positional{.value_name = "TYPE",
                             .help = "项目类型, 多个类型之间以空格隔开",
                             .multiple = true,
                             .value_case = ValueCase::lower},
    .handler = add,
  },
  {
    .name = k_local,
    .short_flag = 'l',
    .about = "手动添加本地文件或目录条目",
    .after_help = k_local_examples,
    // The full-width comma is part of this text. File names are
    // case-sensitive for git, so they go on as typed.
    .positional = Positional{.value_name = "FILE",
                             .help = "忽略项，多个之间以空格隔开",
                             .multiple = true,
                             .value_case = ValueCase::kept},
    .handler = local,
  },
  {
    .name = k_list,
    .about = "列出所有支持的类型",
    .handler = list,
  },
  {
    .name = k_show,
    .about = "查看类型默认忽略条目",
    .positional = Positional{.value_name = "TYPE",
                             .help = "项目类型, 如 Go、Java、Rust 等, 不区分大小写",
                             .value_case = ValueCase::lower},
    .handler = show,
  },
  {
    .name = k_search,
    .about = "搜索项目类型",
    .after_help = k_search_examples,
    // Type keys are lower case, so a keyword matches whatever its case.
    .positional = Positional{.value_name = "TYPE",
                             .help = "以关键字搜索项目类型, 不区分大小写",
                             .value_case = ValueCase::lower},
    .handler = search,
  },
  {
    .name = k_version,
    .short_flag = 'v',
    .about = "查看版本号",
    .handler = version,
  },
  {
    .name = k_update,
    .about = "检查并更新到最新版本",
    .handler = update,
  },
};

constexpr Command k_top{
  .name = k_name,
  .about = "tovak - 一款快速生成 gitignore 条目的命令行工具",
  .after_help = k_top_examples,
  .subcommands = k_subcommands,
  .allow_unlisted = true,
  .handler = unlisted,
};

static_assert(parser::runnable(k_top), "every command needs a handler");

} // namespace

const parser::Command& tree()
{
  return k_top;
}

} // namespace cli::command_tree
