// SPDX-License-Identifier: MIT
//
// Archive kind detection and extraction of arbitrary release files. An input
// is the release file's name, a line break, the path of the executable in
// the archive, a line break, and the file's bytes. The file is written into
// a box directory and extracted into a directory inside it; afterwards
// nothing may exist but the file and, in the output directory, the wanted
// path and the directories above it. A sibling of the box and the current
// directory must stay empty: whatever an archive's entries name (absolute
// paths, "..", links), nothing lands outside.
#include "support.hpp"

#include "logging/filter.hpp"
#include "updater/installation/archive_kind.hpp"
#include "updater/installation/extract.hpp"
#include "updater/lookup/releases.hpp"

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Layout
{
  std::string box;     // holds the release file and the output directory
  std::string output;  // the extraction's directory
  std::string outside; // the current directory, next to the box
};

const Layout& layout()
{
  static const Layout paths = [] {
    const std::string& root = fuzz::enter_scratch_directory("extract");
    const Layout made{root + "/box", root + "/box/out", root + "/outside"};
    std::filesystem::create_directory(made.box);
    std::filesystem::create_directory(made.outside);
    // Relative paths, should any be used, resolve outside the box.
    if (::chdir(made.outside.c_str()) != 0) {
      fuzz::fail("cannot enter the directory next to the box");
    }
    return made;
  }();
  return paths;
}

std::string_view next_line(std::string_view& input)
{
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

// The paths below the output directory that an extraction of `path_in_archive`
// may leave: each leading run of its components, and its last component alone
// (where a plain file lands).
std::set<std::string> allowed_paths(std::string_view path_in_archive)
{
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path_in_archive.size()) {
    const std::size_t slash = std::min(path_in_archive.find('/', start), path_in_archive.size());
    const std::string_view part = path_in_archive.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::set<std::string> allowed;
  std::string prefix;
  for (const std::string_view part : parts) {
    prefix += prefix.empty() ? "" : "/";
    prefix += part;
    allowed.insert(prefix);
  }
  if (!parts.empty()) {
    allowed.insert(std::string(parts.back()));
  }
  return allowed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
  std::ignore = layout();
  // Every record on: the archive's entry names are rendered too.
  std::vector<std::string> warnings;
  logging::install(logging::Filter::parse("trace", warnings), false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const Layout& paths = layout();
  std::string_view input = fuzz::bytes(data, size);
  std::string name(next_line(input));
  // The path is the program's own setting, a C string: no NUL in it.
  const std::string_view path_line = next_line(input);
  const std::string path_in_archive(path_line.substr(0, path_line.find('\0')));
  // A name the file system cannot take fails the download, before extraction.
  if (!updater::is_plain_file_name(name) || name.size() > NAME_MAX || name == "out") {
    name = "release";
  }
  const std::string source = paths.box + "/" + name;
  fuzz::write_file(source, input);

  std::ignore = updater::describe(updater::detect_archive_kind(source));
  std::ignore = updater::extract_binary(source, paths.output, path_in_archive);

  FUZZ_CHECK(fuzz::list_directory(paths.outside).empty());
  FUZZ_CHECK(fuzz::list_directory(paths.box + "/..") == "box\noutside\n");
  const std::string box = fuzz::list_directory(paths.box);
  FUZZ_CHECK(box == name + "\n" || box == name + "\nout\n" || box == "out\n" + name + "\n");
  const std::set<std::string> allowed = allowed_paths(path_in_archive);
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(paths.output, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string below = it->path().lexically_relative(paths.output).string();
    FUZZ_CHECK(allowed.contains(below));
    FUZZ_CHECK(!it->is_symlink());
  }

  fuzz::remove_tree(paths.output);
  fuzz::remove_tree(source);
  return 0;
}
