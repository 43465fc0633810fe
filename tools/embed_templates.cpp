// SPDX-License-Identifier: MIT
//
// tovak_embed: checks the template collection and writes it in the form the
// executable carries.
//
//   tovak_embed COLLECTION OUTPUT.bin [LICENCE [DEPFILE]]
//
// COLLECTION is the collection's JSON document or a directory laid out like
// its repository (tools/collection.hpp). Anything that breaks the
// collection's rules fails the build with a message that names the file and
// the problem.
//
// Output: the template table (src/core/template_table.hpp), and in LICENCE
// the text of the collection's "LICENSE" template (empty without one), which
// the Debian package quotes. In DEPFILE, a make-style dependency file for
// ninja: OUTPUT.bin depends on every file read and every directory searched,
// so that the build follows the collection by itself, whatever characters
// its path holds, and a collection that is gone is read (and refused) again
// rather than missing from the build's rules.
#include "collection.hpp"
#include "core/template_table.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

int fail(const std::string& message)
{
  std::fprintf(stderr, "tovak_embed: %s\n", message.c_str());
  return 1;
}

// Whether the file at `path` holds exactly `bytes`.
bool holds(const std::string& path, std::string_view bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad() && held == bytes;
}

// Writes `bytes` to `path` through a temporary file, so that an interrupted
// build leaves no half-written output behind. A file that holds them
// already is left as it is, time included: the build then knows that what
// depends on it needs no work (ninja's restat).
bool write_file(const std::string& path, std::string_view bytes)
{
  if (holds(path, bytes)) {
    return true;
  }
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      return false;
    }
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// `path` as a make-style dependency file writes it: blanks and "#" escaped
// with "\", "$" doubled.
std::string dependency(std::string_view path)
{
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '#') {
      out.push_back('\\');
    } else if (c == '$') {
      out.push_back('$');
    }
    out.push_back(c);
  }
  return out;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: tovak_embed COLLECTION OUTPUT.bin [LICENCE [DEPFILE]]\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];

  std::vector<std::string> sources;
  const auto templates = tools::read_collection(input, &sources);
  if (!templates) {
    return fail(templates.error());
  }
  const std::vector<std::pair<std::string_view, std::string_view>> members(templates->begin(),
                                                                           templates->end());
  if (!write_file(output, core::encode_template_table(members))) {
    return fail(output + ": cannot be written");
  }
  if (argc >= 4) {
    std::string_view licence;
    for (const auto& [name, text] : *templates) {
      if (name == "LICENSE") {
        licence = text;
      }
    }
    if (!write_file(argv[3], licence)) {
      return fail(std::string(argv[3]) + ": cannot be written");
    }
  }
  if (argc == 5) {
    // A line break in a path cannot be written; such a file is left out, and
    // its directory still tells of its coming and going.
    std::string rule = dependency(output) + ":";
    for (const std::string& source : sources) {
      if (source.find('\n') == std::string::npos) {
        rule += " \\\n  " + dependency(source);
      }
    }
    rule += "\n";
    if (!write_file(argv[4], rule)) {
      return fail(std::string(argv[4]) + ": cannot be written");
    }
  }
  return 0;
}
