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
// Output format (all integers little-endian u32):
//   count, then per member: name length, name bytes, text length; then the
//   texts of all members, one after another in the same order.
// Members are ordered as the program lists them: by type key (the name up
// to its last ".", lower-cased; ASCII here), names without "." first among
// those sharing a key, then in the document's order. The program checks the
// order and sorts for itself when it differs (non-ASCII names), so this only
// spares it the work.

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdint>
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

void put_u32(std::string& out, std::uint32_t value)
{
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void put_bytes(std::string& out, std::string_view bytes)
{
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

struct Member
{
  std::string_view name;
  std::string_view text;
};

std::string ascii_type_key(std::string_view name)
{
  std::string key(name.substr(0, std::min(name.rfind('.'), name.size())));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

void sort_as_listed(std::vector<Member>& members)
{
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    const std::string key_a = ascii_type_key(a.name);
    const std::string key_b = ascii_type_key(b.name);
    if (key_a != key_b) {
      return key_a < key_b;
    }
    const bool exact_a = a.name.find('.') == std::string_view::npos;
    const bool exact_b = b.name.find('.') == std::string_view::npos;
    return exact_a && !exact_b;
  });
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

  std::vector<Member> members;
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
    members.push_back({name, std::string_view(member.value.GetString(), member.value.GetStringLength())});
  }
  sort_as_listed(members);

  std::string blob;
  put_u32(blob, static_cast<std::uint32_t>(members.size()));
  for (const Member& member : members) {
    put_bytes(blob, member.name);
    put_u32(blob, static_cast<std::uint32_t>(member.text.size()));
  }
  for (const Member& member : members) {
    blob.append(member.text);
  }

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
