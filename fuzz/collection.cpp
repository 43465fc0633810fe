// SPDX-License-Identifier: MIT
//
// The build's collection reader, in both forms. An input's first byte picks
// the form. Even: the rest is the JSON document. Odd: the rest describes a
// directory as records separated by NUL bytes, each a path, a line break and
// the file's bytes; a path that starts with "@" is a symbolic link to the
// record's bytes, "|" a FIFO, "/" a directory. Paths stay inside the box the
// directory is made in (".." and empty components are dropped); link targets
// may lead anywhere, and the reader must follow none out of the collection,
// open no FIFO or device, and never block.
//
// Whatever the input, a failure is one printable line, and a success holds to
// every rule of tools/collection.hpp and gives a table that the program
// decodes back to one entry per type key.
#include "support.hpp"

#include "collection.hpp"
#include "core/catalogue.hpp"
#include "core/template_table.hpp"
#include "util/text.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

struct Box
{
  std::string json;      // the JSON form's file
  std::string directory; // the directory form's root
};

const Box& box()
{
  static const Box paths = [] {
    const std::string& root = fuzz::enter_scratch_directory("collection");
    return Box{root + "/collection.json", root + "/templates"};
  }();
  return paths;
}

// `path` with "..", "." and empty components left out.
std::string inside(std::string_view path)
{
  std::string out;
  for (const std::string_view part : util::text::split(path, '/')) {
    if (part.empty() || part == "." || part == "..") {
      continue;
    }
    if (!out.empty()) {
      out.push_back('/');
    }
    out.append(part);
  }
  return out;
}

// Whether `relative` can be made under `root` without going through a
// symbolic link or over anything that exists: records must not write
// outside the box through a link an earlier record made.
bool free_inside(const std::filesystem::path& root, const std::string& relative)
{
  std::filesystem::path path = root;
  std::error_code error;
  for (const std::string_view part : util::text::split(relative, '/')) {
    path /= part;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
      return true;
    }
    if (status.type() != std::filesystem::file_type::directory) {
      return false;
    }
  }
  return false;
}

void make_directory(std::string_view description)
{
  const std::string& root = box().directory;
  fuzz::remove_tree(root);
  std::filesystem::create_directory(root);
  std::size_t start = 0;
  while (start <= description.size()) {
    std::size_t end = description.find('\0', start);
    if (end == std::string_view::npos) {
      end = description.size();
    }
    const std::string_view record = description.substr(start, end - start);
    start = end + 1;
    const std::size_t line_end = record.find('\n');
    std::string_view path = record.substr(0, line_end);
    const std::string_view bytes =
      line_end == std::string_view::npos ? std::string_view() : record.substr(line_end + 1);
    const char kind = path.empty() ? '\0' : path.front();
    if (kind == '@' || kind == '|' || kind == '/') {
      path.remove_prefix(1);
    }
    const std::string relative = inside(path);
    if (relative.empty()) {
      continue;
    }
    if (!free_inside(root, relative)) {
      continue; // something is in the way: the record is lost, no finding
    }
    const std::filesystem::path full = std::filesystem::path(root) / relative;
    std::error_code error;
    std::filesystem::create_directories(full.parent_path(), error);
    if (error) {
      continue;
    }
    if (kind == '@') {
      std::filesystem::create_symlink(std::string(bytes), full, error);
    } else if (kind == '|') {
      ::mkfifo(full.c_str(), 0600);
    } else if (kind == '/') {
      std::filesystem::create_directories(full, error);
    } else {
      // A name too long for the file system loses the record.
      std::ofstream(full, std::ios::binary) << bytes;
    }
  }
}

bool is_one_printable_line(std::string_view message)
{
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return !message.empty() && util::text::is_valid_utf8(message);
}

void check(const util::Expected<tools::Templates, std::string>& read)
{
  if (!read) {
    FUZZ_CHECK(is_one_printable_line(read.error()));
    return;
  }
  std::set<std::string_view> names;
  bool any_template = false;
  std::size_t total = 0;
  std::vector<std::pair<std::string_view, std::string_view>> members;
  for (const auto& [name, text] : *read) {
    FUZZ_CHECK(!name.empty() && util::text::is_valid_utf8(name));
    FUZZ_CHECK(name.front() != '-' && name.front() != '.');
    FUZZ_CHECK(is_one_printable_line(name) && name.find('/') == std::string::npos);
    FUZZ_CHECK(util::text::trim(name).size() == name.size());
    FUZZ_CHECK(names.insert(name).second);
    FUZZ_CHECK(util::text::is_valid_utf8(text) && text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.size() <= tools::k_max_template_bytes);
    total += text.size();
    any_template = any_template || name != "LICENSE";
    members.emplace_back(name, text);
  }
  FUZZ_CHECK(any_template);
  FUZZ_CHECK(total <= tools::k_max_collection_bytes);

  const std::string table = core::encode_template_table(members);
  const auto decoded = core::Templates::decode(table);
  FUZZ_CHECK(decoded.has_value());
  const std::vector<core::KeyHolder> holders = core::key_holders(members);
  FUZZ_CHECK(decoded->size() == holders.size());
  for (const core::KeyHolder& holder : holders) {
    const std::string_view* text = decoded->find(holder.key);
    FUZZ_CHECK(text != nullptr && *text == members[holder.index].second);
    FUZZ_CHECK(!holder.key.empty());
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
  box();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  const std::string_view rest = fuzz::bytes(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    fuzz::write_file(box().json, rest);
    check(tools::read_collection(box().json));
  } else {
    make_directory(rest);
    check(tools::read_collection(box().directory));
  }
  return 0;
}
