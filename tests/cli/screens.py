"""The exact help screens of tovak, as a pipe receives them."""

OPTIONS = "\nOptions:\n  -h, --help  Print help\n"

TOP = (
    "tovak - 一款快速生成 gitignore 条目的命令行工具\n"
    "\n"
    "Usage: tovak <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  add          添加相关 gitignore 条目\n"
    "  local, -l    手动添加本地文件或目录条目\n"
    "  list         列出所有支持的类型\n"
    "  show         查看类型默认忽略条目\n"
    "  search       搜索项目类型\n"
    "  version, -v  查看版本号\n"
    "  update       检查并更新到最新版本\n"
    "  help         Print this message or the help of the given subcommand(s)\n"
    + OPTIONS +
    "\n"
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
)

ADD = (
    "添加相关 gitignore 条目\n"
    "\n"
    "Usage: tovak add <TYPE>...\n"
    "\n"
    "Arguments:\n"
    "  <TYPE>...  项目类型, 多个类型之间以空格隔开\n"
    + OPTIONS +
    "\n"
    "Examples:\n"
    "\n"
    "    # 将 rust 项目推荐的 gitignore 条目添加到本地 .gitignore 文件\n"
    "        tovak add rust\n"
    "\n"
    "    # 一次性添加多类型项目\n"
    "        tovak add rust java\n"
)

LOCAL = (
    "手动添加本地文件或目录条目\n"
    "\n"
    "Usage: tovak {local|-l} <FILE>...\n"
    "\n"
    "Arguments:\n"
    "  <FILE>...  忽略项，多个之间以空格隔开\n"
    + OPTIONS +
    "\n"
    "Examples:\n"
    "\n"
    "    # 将本地文件添加到 .gitignore 文件\n"
    "        tovak local .DS_Store\n"
    "        tovak local .zed/ .vscode/ .output/\n"
)

LIST = "列出所有支持的类型\n\nUsage: tovak list\n" + OPTIONS

SHOW = (
    "查看类型默认忽略条目\n"
    "\n"
    "Usage: tovak show <TYPE>\n"
    "\n"
    "Arguments:\n"
    "  <TYPE>  项目类型, 如 Go、Java、Rust 等, 不区分大小写\n"
    + OPTIONS
)

SEARCH = (
    "搜索项目类型\n"
    "\n"
    "Usage: tovak search <TYPE>\n"
    "\n"
    "Arguments:\n"
    "  <TYPE>  以关键字搜索项目类型, 不区分大小写\n"
    + OPTIONS +
    "\n"
    "Examples:\n"
    "\n"
    "    # 搜索支持的项目类型, 完整匹配\n"
    "        tovak search java\n"
    "\n"
    "    # 搜索支持的项目类型, 关键字搜索\n"
    "        tovak search ja\n"
)

VERSION = "查看版本号\n\nUsage: tovak {version|-v}\n" + OPTIONS

UPDATE = "检查并更新到最新版本\n\nUsage: tovak update\n" + OPTIONS

HELP = (
    "Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Usage: tovak help [COMMAND]...\n"
    "\n"
    "Arguments:\n"
    "  [COMMAND]...  Print help for the subcommand(s)\n"
)

MORE = "\n\nFor more information, try '--help'.\n"
