// SPDX-License-Identifier: MIT
//
// The directory form is walked once; every candidate file is kept with its
// depth and relative path, the best per name chosen, and only the winners are
// read. Paths in messages are relative to the collection, as they would be in
// its repository. Checks shared by both forms run on the finished list.
//
// Files are opened without blocking and checked with fstat() on the open
// descriptor, so that a file swapped for a FIFO or a device after the walk
// is refused too, and read to one byte past their cap at most.
#include "collection.hpp"

#include "util/io.hpp"
#include "util/platform.hpp"
#include "util/quote.hpp"
#include "util/text.hpp"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr std::string_view k_suffix = ".gitignore";
constexpr std::string_view k_licence = "LICENSE";

constexpr std::string_view k_not_a_file = ": is neither a regular file nor a directory";
constexpr std::string_view k_collection_too_large = "larger than 16 MB, too large for a template collection";
constexpr std::string_view k_template_too_large = "larger than 1 MB, too large for a template";

// The bytes of the regular file `path`, at most `limit` of them.
util::Expected<std::string, std::string> read_bytes(const std::string& path, const std::string& shown,
                                                    std::size_t limit, std::string_view too_large)
{
  // Looked at before it is opened: opening a device may do something.
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    return util::unexpected(shown + (errno == ENOENT ? ": does not exist" : ": cannot be read"));
  }
  if (!S_ISREG(status.st_mode)) {
    return util::unexpected(shown + std::string(k_not_a_file));
  }
  const int fd = util::platform::open_file(path.c_str(), util::platform::Open::read);
  if (fd < 0) {
    return util::unexpected(shown + ": cannot be read");
  }
  std::string bytes;
  std::optional<std::string> failure;
  if (::fstat(fd, &status) != 0) {
    failure = shown + ": cannot be read";
  } else if (!S_ISREG(status.st_mode)) {
    failure = shown + std::string(k_not_a_file);
  } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
    failure = shown + ": " + std::string(too_large);
  } else if (auto read = util::io::read_up_to(fd, limit, static_cast<std::size_t>(status.st_size)); !read) {
    failure = shown + ": cannot be read";
  } else if (read->size() > limit) {
    // It grew past the cap meanwhile.
    failure = shown + ": " + std::string(too_large);
  } else {
    bytes = std::move(*read);
  }
  ::close(fd);
  if (failure) {
    return util::unexpected(std::move(*failure));
  }
  return bytes;
}

// Code points that make a terminal do something, or reorder what it shows.
bool is_control(char32_t c)
{
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_bidirectional_control(char32_t c)
{
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
         || (c >= 0x2066 && c <= 0x2069);
}

// Why `name` cannot be a template's name, or nothing.
std::optional<std::string_view> name_fault(std::string_view name)
{
  if (!util::text::is_valid_utf8(name)) {
    return "is not valid UTF-8";
  }
  if (name.empty()) {
    return "is empty";
  }
  if (name.front() == '-') {
    return "starts with \"-\"";
  }
  if (name.front() == '.') {
    return "starts with \".\"";
  }
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = util::text::decode_at(name, pos);
    if (is_control(c)) {
      return "holds a control character";
    }
    if (is_bidirectional_control(c)) {
      return "holds a bidirectional control";
    }
    if (c == '/') {
      return "holds \"/\"";
    }
  }
  if (util::text::trim(name).size() != name.size()) {
    return "begins or ends with white space";
  }
  return std::nullopt;
}

} // namespace

util::Expected<Templates, std::string> check_collection(Templates templates, const std::string& where)
{
  const std::string shown = shown_path(where);
  std::set<std::string_view> names;
  std::map<std::string, std::size_t> by_lower_case;
  bool any_template = false;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const auto& [name, text] = templates[i];
    if (const auto fault = name_fault(name)) {
      return util::unexpected(shown + ": the template name " + util::quoted(name) + " "
                              + std::string(*fault));
    }
    if (!names.insert(name).second) {
      return util::unexpected(shown + ": the template " + util::quoted(name) + " occurs twice");
    }
    if (!util::text::is_valid_utf8(text)) {
      return util::unexpected(shown + ": the text of " + util::quoted(name) + " is not valid UTF-8");
    }
    if (text.find('\0') != std::string::npos) {
      return util::unexpected(shown + ": the text of " + util::quoted(name) + " holds a NUL byte");
    }
    if (text.size() > k_max_template_bytes) {
      return util::unexpected(shown + ": the text of " + util::quoted(name) + " is "
                              + std::string(k_template_too_large));
    }
    const auto [it, inserted] = by_lower_case.try_emplace(util::text::to_lower(name), i);
    if (!inserted && templates[it->second].second != text) {
      return util::unexpected(shown + ": the templates " + util::quoted(templates[it->second].first)
                              + " and " + util::quoted(name)
                              + " differ only in case and have different texts");
    }
    any_template = any_template || name != k_licence;
  }
  if (!any_template) {
    return util::unexpected(shown + ": holds no template");
  }
  return templates;
}

namespace {

struct Candidate
{
  std::size_t depth; // folders between the collection and the file
  std::string relative;
  fs::path path;

  friend bool operator<(const Candidate& a, const Candidate& b)
  {
    return std::tie(a.depth, a.relative) < std::tie(b.depth, b.relative);
  }
};

// The file a candidate named `relative` stands for: itself, or for a
// symbolic link the file it leads to, which must be a regular file inside
// `root` (canonical).
util::Expected<fs::path, std::string> resolve(const fs::directory_entry& entry, const fs::path& root,
                                              const std::string& where, const std::string& relative)
{
  std::error_code error;
  if (!entry.is_symlink(error)) {
    return entry.path();
  }
  const std::string shown = shown_path(where + "/" + relative);
  const fs::path target = fs::canonical(entry.path(), error);
  if (error) {
    return util::unexpected(shown + ": the symbolic link leads nowhere");
  }
  const auto [root_end, _] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (root_end != root.end()) {
    return util::unexpected(shown + ": the symbolic link leads outside the collection, to "
                            + shown_path(target.string()));
  }
  if (!fs::is_regular_file(target, error)) {
    return util::unexpected(shown + ": the symbolic link does not lead to a file");
  }
  return target;
}

} // namespace

std::string shown_path(const std::string& path)
{
  const std::string quoted = util::quoted(path);
  // Quoting changed nothing but add the quotes: the path shows as it is.
  if (quoted.size() == path.size() + 2 && quoted.compare(1, path.size(), path) == 0) {
    return path;
  }
  return quoted;
}

util::Expected<Templates, std::string> read_collection_json(const std::string& path,
                                                            std::vector<std::string>* sources)
{
  if (sources != nullptr) {
    sources->push_back(fs::absolute(path).string());
  }
  TRY_ASSIGN(const std::string text, read_bytes(path, shown_path(path), k_max_collection_bytes,
                                                k_collection_too_large));
  return parse_collection_json(text, path);
}

util::Expected<Templates, std::string> parse_collection_json(std::string_view text, const std::string& path)
{
  const std::string shown = shown_path(path);
  // Iterative: a deeply nested document is refused below as no collection
  // instead of overflowing the stack. Numbers are refused too, so their
  // value does not matter: rapidjson's full-precision conversion has
  // undefined behaviour on a zero with an exponent ("0e-44").
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    return util::unexpected(shown + ": not valid JSON at byte " + std::to_string(doc.GetErrorOffset())
                            + ": " + rapidjson::GetParseError_En(doc.GetParseError()));
  }
  if (!doc.IsObject()) {
    return util::unexpected(shown + ": the document is not a JSON object");
  }
  Templates templates;
  // Const iteration: rapidjson's mutable member iterators compare ambiguously
  // under C++20's reversed operators.
  for (const auto& member : std::as_const(doc).GetObject()) {
    std::string name(member.name.GetString(), member.name.GetStringLength());
    if (!member.value.IsString()) {
      return util::unexpected(shown + ": the member " + util::quoted(name) + " is not a string");
    }
    templates.emplace_back(std::move(name),
                           std::string(member.value.GetString(), member.value.GetStringLength()));
  }
  return check_collection(std::move(templates), path);
}

util::Expected<Templates, std::string> read_collection_directory(const std::string& path,
                                                                 std::vector<std::string>* sources)
{
  std::error_code error;
  const fs::path root = fs::canonical(path, error);
  if (error || !fs::is_directory(root, error)) {
    return util::unexpected(shown_path(path) + ": not a directory");
  }
  if (sources != nullptr) {
    sources->push_back(root.string());
  }

  std::map<std::string, Candidate> best;
  auto consider = [&](std::string name, Candidate candidate) {
    auto [it, inserted] = best.try_emplace(std::move(name), candidate);
    if (!inserted && candidate < it->second) {
      it->second = std::move(candidate);
    }
  };

  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    const std::string file_name = entry.path().filename().string();
    const bool is_directory = !entry.is_symlink(error) && entry.is_directory(error);
    if (walk.depth() == 0 && file_name == ".git" && is_directory) {
      walk.disable_recursion_pending();
      continue;
    }
    if (is_directory && sources != nullptr) {
      sources->push_back(entry.path().string());
    }
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    std::string name;
    if (file_name.size() > k_suffix.size() && file_name.ends_with(k_suffix)) {
      name = file_name.substr(0, file_name.size() - k_suffix.size());
    } else if (walk.depth() == 0 && file_name == k_licence) {
      name = file_name;
    } else {
      continue;
    }
    // A directory that happens to be named like a template is not one.
    if (!entry.is_symlink(error) && !entry.is_regular_file(error)) {
      continue;
    }
    TRY_ASSIGN(fs::path file, resolve(entry, root, path, relative));
    consider(std::move(name),
             Candidate{static_cast<std::size_t>(walk.depth()), relative, std::move(file)});
  }
  if (error) {
    return util::unexpected(shown_path(path) + ": cannot be searched: " + error.message());
  }

  Templates templates;
  templates.reserve(best.size());
  std::size_t total = 0;
  for (auto& [name, candidate] : best) {
    TRY_ASSIGN(std::string text, read_bytes(candidate.path.string(), shown_path(path + "/" + candidate.relative),
                                            k_max_template_bytes, k_template_too_large));
    total += text.size();
    if (total > k_max_collection_bytes) {
      return util::unexpected(shown_path(path) + ": the templates together are "
                              + std::string(k_collection_too_large));
    }
    if (sources != nullptr) {
      sources->push_back((root / candidate.relative).string());
    }
    templates.emplace_back(name, std::move(text));
  }
  return check_collection(std::move(templates), path);
}

util::Expected<Templates, std::string> read_collection(const std::string& path,
                                                       std::vector<std::string>* sources)
{
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    return util::unexpected(shown_path(path) + (errno == ENOENT ? ": does not exist" : ": cannot be read"));
  }
  if (S_ISDIR(status.st_mode)) {
    return read_collection_directory(path, sources);
  }
  if (!S_ISREG(status.st_mode)) {
    return util::unexpected(shown_path(path) + std::string(k_not_a_file));
  }
  return read_collection_json(path, sources);
}

} // namespace tools
