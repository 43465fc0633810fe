// SPDX-License-Identifier: MIT
#include "updater/lookup/releases.hpp"

#include "updater/lookup/semver.hpp"
#include "updater/transfer/http.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>

namespace updater {
namespace {

// Release lists are a few hundred KiB; anything far larger is no answer of
// the release service and is not buffered.
constexpr std::size_t k_max_release_list_size = 16 * 1024 * 1024;

// The release service nests five levels deep (list, release, assets, asset,
// uploader); far deeper is no release list. Parsing is iterative anyway, so
// the bound is on memory, not on the stack.
constexpr unsigned k_max_release_list_depth = 64;

using Value = rapidjson::Value;

// Passes the parser's events on to the document being built, refusing
// arrays and objects nested deeper than k_max_release_list_depth.
class DepthBound
{
public:
  explicit DepthBound(rapidjson::Document& document) : m_document(document) {}

  [[nodiscard]] bool too_deep() const { return m_too_deep; }

  bool Null() { return m_document.Null(); }
  bool Bool(bool b) { return m_document.Bool(b); }
  bool Int(int i) { return m_document.Int(i); }
  bool Uint(unsigned u) { return m_document.Uint(u); }
  bool Int64(std::int64_t i) { return m_document.Int64(i); }
  bool Uint64(std::uint64_t u) { return m_document.Uint64(u); }
  bool Double(double d) { return m_document.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
  {
    return m_document.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy)
  {
    return m_document.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy)
  {
    return m_document.Key(text, length, copy);
  }
  bool StartObject() { return enter() && m_document.StartObject(); }
  bool EndObject(rapidjson::SizeType count)
  {
    // Undoes the count of the matching start, so siblings do not add up: a thousand assets side by
    // side stay at one depth.
    --m_depth;
    return m_document.EndObject(count);
  }
  bool StartArray() { return enter() && m_document.StartArray(); }
  bool EndArray(rapidjson::SizeType count)
  {
    --m_depth;
    return m_document.EndArray(count);
  }

private:
  bool enter()
  {
    // The 64th open level passes and the 65th gives 65 > 64. The false returned then stops the
    // reader, so no later event can reset m_too_deep.
    m_too_deep = ++m_depth > k_max_release_list_depth;
    return !m_too_deep;
  }

  rapidjson::Document& m_document;
  unsigned m_depth = 0;
  bool m_too_deep = false;
};

// Missing and wrongly typed members look the same to the caller. The length is passed along so
// that a NUL inside the text does not cut it.
std::optional<std::string> string_member(const Value& object, const char* name)
{
  const auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString()) {
    return std::nullopt;
  }
  return std::string(member->value.GetString(), member->value.GetStringLength());
}

// The JSON text of the member `name` of `object` where it is there and no
// string, in ASCII (other characters escaped as JSON does).
std::optional<std::string> non_string_member(const Value& object, const char* name)
{
  const auto member = object.FindMember(name);
  // A JSON null counts as present and comes back as the text "null". For one member, at most one
  // of string_member and this function gives a value.
  if (member == object.MemberEnd() || member->value.IsString()) {
    return std::nullopt;
  }
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(text);
  member->value.Accept(writer);
  return std::string(text.GetString(), text.GetSize());
}

// Gives up the whole release at the first required member that does not fit. An empty assets array
// does fit and gives a release without files.
std::optional<ReleaseEntry> read_release(const Value& element)
{
  if (!element.IsObject()) {
    return std::nullopt;
  }
  auto tag = string_member(element, "tag_name");
  auto date = string_member(element, "created_at");
  const auto assets = element.FindMember("assets");
  if (!tag || !date || assets == element.MemberEnd() || !assets->value.IsArray()) {
    return std::nullopt;
  }
  ReleaseEntry entry;
  entry.name = string_member(element, "name").value_or(*tag);
  // newer_releases parses this text, and the parser takes no leading "v": "v1.2.3" becomes
  // "1.2.3".
  entry.version = std::string(semver::strip_v(*tag));
  entry.date = std::move(*date);
  entry.notes = string_member(element, "body");
  for (const Value& asset : assets->value.GetArray()) {
    if (!asset.IsObject()) {
      return std::nullopt;
    }
    auto url = string_member(asset, "url");
    auto name = string_member(asset, "name");
    if (!url || !name) {
      return std::nullopt; // one bad file spoils the release
    }
    entry.files.push_back(ReleaseFile{std::move(*url), std::move(*name), string_member(asset, "digest"),
                                      non_string_member(asset, "digest")});
  }
  return entry;
}

// Case counts, and the suffixes are tested at the end only: "tool.tar.gz.sha256" matches,
// "tool.sha256.zip" does not.
bool is_signature_or_checksum(std::string_view name)
{
  return name.ends_with(".minisig") || name.ends_with(".sig") || name.ends_with(".asc")
         || name.ends_with(".sha256") || name == "SHA256SUMS";
}

} // namespace

util::Expected<std::vector<ReleaseEntry>, UpdateFailure> parse_release_list(std::string_view body)
{
  // Iterative: the parser keeps its own stack on the heap, so no nesting
  // can exhaust the process's stack.
  constexpr unsigned k_flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
  rapidjson::Document document;
  rapidjson::ParseResult parsed;
  // Copied out of the generator, as its DepthBound is gone once Populate returns.
  bool too_deep = false;
  auto generate = [&](rapidjson::Document& handler) {
    DepthBound bound(handler);
    // `body` need not end in NUL: the stream is bounded by its size.
    rapidjson::MemoryStream stream(body.data(), body.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    rapidjson::Reader reader;
    parsed = reader.Parse<k_flags>(input, bound);
    too_deep = bound.too_deep();
    return !parsed.IsError();
  };
  // Populate takes the built root into the document only when the generator returns true, hence
  // the parse's success as its result.
  document.Populate(generate);
  // Tested before the parse error: a refused event ends the parse with an error too and would
  // otherwise be reported as a decoding failure.
  if (too_deep) {
    return util::unexpected(UpdateFailure{
      FailureKind::release,
      fmt::format("Release list nested more than {} levels deep", k_max_release_list_depth)});
  }
  if (parsed.IsError()) {
    return util::unexpected(UpdateFailure{
      FailureKind::transport, fmt::format("error decoding response body: {} (at byte {})",
                                          rapidjson::GetParseError_En(parsed.Code()),
                                          parsed.Offset())});
  }
  // An object at the top fails here, while an empty array passes and gives an empty list.
  if (!document.IsArray()) {
    return util::unexpected(UpdateFailure{FailureKind::release, "No releases found"});
  }
  std::vector<ReleaseEntry> entries;
  for (const Value& element : document.GetArray()) {
    if (auto entry = read_release(element)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

// Taken by value so that the kept entries can be moved out. Nothing is sorted: choose_release
// takes the first that suits, so the service's order decides between several newer releases.
std::vector<ReleaseEntry> newer_releases(std::vector<ReleaseEntry> entries,
                                         std::string_view current)
{
  std::vector<ReleaseEntry> newer;
  for (ReleaseEntry& entry : entries) {
    // A version that does not parse counts as not newer; if that is `current`, the list comes back
    // empty.
    if (semver::is_newer_version(current, entry.version).value_or(false)) {
      newer.push_back(std::move(entry));
    }
  }
  return newer;
}

util::Expected<std::vector<ReleaseEntry>, UpdateFailure> fetch_newer_releases(
  const UpdateSettings& settings,
  std::string_view current)
{
  http::set_certificate_variables();
  const std::string url =
    fmt::format("{}/repos/{}/{}/releases", settings.api_base, settings.owner, settings.repository);
  const std::vector<http::Header> headers{{"user-agent", http::user_agent()}, {"accept", "*/*"}};

  const auto response = http::get_into_memory(url, headers, k_max_release_list_size, "release list");
  if (!response) {
    return util::unexpected(UpdateFailure{FailureKind::transport, response.error().text});
  }
  // Checked before parsing, so an error page with status 404 is reported by its status and not as
  // bad JSON.
  if (response->head.status < 200 || response->head.status > 299) {
    return util::unexpected(UpdateFailure{
      FailureKind::network, fmt::format("api request failed with status: {} - for: {}",
                                        response->head.status, util::quoted(url))});
  }
  TRY_ASSIGN(auto entries, parse_release_list(response->body));
  return newer_releases(std::move(entries), current);
}

std::optional<ReleaseFile> pick_release_file(const ReleaseEntry& release, std::string_view target)
{
  for (const ReleaseFile& file : release.files) {
    const std::string_view name = file.name;
    if (is_signature_or_checksum(name)) {
      continue;
    }
    // With target "x86_64-unknown-linux-gnu", "tool-linux-x86_64.tar.gz" lacks the whole target
    // but can still fit by the system and architecture names. The first file that fits either way
    // wins, even if a later one holds the full target.
    const bool for_target = name.find(target) != std::string_view::npos;
    const bool for_build = name.find(k_build_os) != std::string_view::npos
                           && name.find(k_build_arch) != std::string_view::npos;
    if (for_target || for_build) {
      return file;
    }
  }
  return std::nullopt;
}

// check_release_files tests this before install joins the name to the temporary directory. A "/"
// could lead out of it, and a NUL would cut the path at c_str().
bool is_plain_file_name(std::string_view name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
         && name.find('\0') == std::string_view::npos;
}

// Compares whole names byte by byte; check_release_files passes the asset's name with ".minisig"
// added. The first of several equal names wins.
std::optional<ReleaseFile> find_release_file(const ReleaseEntry& release, std::string_view name)
{
  for (const ReleaseFile& file : release.files) {
    if (file.name == name) {
      return file;
    }
  }
  return std::nullopt;
}

} // namespace updater
