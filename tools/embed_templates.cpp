// SPDX-License-Identifier: MIT
//
// tovak_embed: checks the template collection and writes it in the form the
// executable carries.
//
//   tovak_embed COLLECTION.json OUTPUT.bin
//
// The collection must be one JSON object (RFC 8259, UTF-8) whose members are
// strings with unique names. Anything else fails the build with a message
// that names the file and the problem.
//
// Output: the template table (src/core/template_table.hpp).
#include "core/template_table.hpp"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

int fail(const std::string& path, const std::string& why)
{
  std::fprintf(stderr, "tovak_embed: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: tovak_embed COLLECTION.json OUTPUT.bin\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    return fail(input, "cannot be read");
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>(
    text.data(), text.size());
  if (doc.HasParseError()) {
    return fail(input,
                std::string("not valid JSON at byte ") + std::to_string(doc.GetErrorOffset())
                  + ": " + rapidjson::GetParseError_En(doc.GetParseError()));
  }
  if (!doc.IsObject()) {
    return fail(input, "the document is not a JSON object");
  }

  std::vector<std::pair<std::string_view, std::string_view>> members;
  std::set<std::string_view> names;
  // Const iteration: rapidjson's mutable member iterators compare ambiguously
  // under C++20's reversed operators.
  for (const auto& member : std::as_const(doc).GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (!member.value.IsString()) {
      return fail(input, "the member \"" + std::string(name) + "\" is not a string");
    }
    if (!names.insert(name).second) {
      return fail(input, "the member \"" + std::string(name) + "\" occurs twice");
    }
    members.emplace_back(name, std::string_view(member.value.GetString(), member.value.GetStringLength()));
  }
  const std::string blob = core::encode_template_table(members);

  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!out) {
      return fail(temporary, "cannot be written");
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    return fail(output, "cannot be written");
  }
  return 0;
}
