// SPDX-License-Identifier: MIT
//
// The build's collection reader walking a real directory. An input
// describes the directory as records separated by NUL bytes, each a path, a
// line break and the file's bytes; a path that starts with "@" is a symbolic
// link to the record's bytes, "|" a FIFO, "/" a directory. Paths stay inside
// the box the directory is made in (".." and empty components are dropped);
// link targets may lead anywhere, and the reader must follow none out of the
// collection, open no FIFO or device, and never block. Whatever the box
// holds as "collection.json" is read too, as the JSON form's file is: from
// disk, within its size, and refused when no regular file is there.
//
// Slow by nature (each input is a directory made on disk, a few hundred a
// second): the collection target explores the JSON form and the rules on
// names and texts from memory. What is checked of the result is
// collection_check.hpp's.
#include "collection_check.hpp"

#include "util/text.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace {

// The directory's root.
const std::string& box()
{
  static const std::string path = fuzz::enter_scratch_directory("collection") + "/templates";
  return path;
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
  const std::string& root = box();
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
  box();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  make_directory(fuzz::bytes(data, size));
  fuzz::check_collection_read(tools::read_collection(box()));
  const std::string json = box() + "/collection.json";
  struct stat status{};
  if (::lstat(json.c_str(), &status) == 0) {
    fuzz::check_collection_read(tools::read_collection(json));
  }
  return 0;
}
