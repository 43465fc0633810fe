// SPDX-License-Identifier: MIT
//
// A signature file is read the way the minisign tool reads it, so that both
// give the same verdict. minisign takes each of the four lines with one
// fgets into a buffer of fixed size (1,024 bytes for the untrusted comment,
// 103 for the signature, 8,192 for the trusted comment, 91 for the global
// signature), so a line of the first three that does not end in "\n" within
// its buffer is refused as too long; a NUL byte hides the "\n" after it, so
// it is refused the same way. A line's text then ends at its first "\r",
// "\n" or NUL. What the buffer of the fourth line does not hold, and
// whatever follows the fourth line, is not read. The base64 lines decode to
// exactly 74 bytes ("Ed" or "ED", key id, signature) and 64 bytes (global
// signature), padding included, but bits after the last whole byte are not
// checked, as minisign's decoder does not. The global signature makes the
// trusted comment part of what is signed, and the comment must name the
// release being installed, so that an older signed file cannot pass for a
// newer release.
#include "updater/verification/signature.hpp"

#include "updater/lookup/semver.hpp"
#include "updater/output.hpp"
#include "util/file_copy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace updater {
namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";
constexpr std::string_view k_legacy_algorithm = "Ed";
constexpr std::string_view k_prehashed_algorithm = "ED";
constexpr std::size_t k_algorithm_size = 2;
// BLAKE2b-512, as minisign hashes for "ED".
constexpr std::size_t k_prehash_size = crypto_generichash_BYTES_MAX;

// What minisign reads of each line: its buffer's size, one byte of which
// holds the terminating NUL.
constexpr std::size_t k_untrusted_comment_room = 1024;
constexpr std::size_t k_signature_room = (k_algorithm_size + sizeof(KeyId) + crypto_sign_BYTES + 2) / 3 * 4 + 3;
constexpr std::size_t k_trusted_comment_room = 8192;
constexpr std::size_t k_global_signature_room = (crypto_sign_BYTES + 2) / 3 * 4 + 3;

// The value of a base64 digit, k_padding for "=", or k_no_digit.
constexpr unsigned k_padding = 64;
constexpr unsigned k_no_digit = 65;

constexpr unsigned base64_digit(char c)
{
  if (c >= 'A' && c <= 'Z') {
    return static_cast<unsigned>(c - 'A');
  }
  if (c >= 'a' && c <= 'z') {
    return static_cast<unsigned>(c - 'a') + 26;
  }
  if (c >= '0' && c <= '9') {
    return static_cast<unsigned>(c - '0') + 52;
  }
  switch (c) {
  case '+': return 62;
  case '/': return 63;
  case '=': return k_padding;
  default: return k_no_digit;
  }
}

// Decodes `text` (standard base64, groups of four digits, "=" padding only
// in the last group) when it is exactly `size` bytes. As in minisign, the
// bits of the last digit that fall after the last byte may be anything.
std::optional<std::string> decode_base64(std::string_view text, std::size_t size)
{
  if (text.empty() || text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::array<unsigned, 4> d{};
    for (std::size_t j = 0; j < d.size(); ++j) {
      d[j] = base64_digit(text[i + j]);
      if (d[j] == k_no_digit) {
        return std::nullopt;
      }
    }
    const bool padded = d[2] == k_padding || d[3] == k_padding;
    if (d[0] == k_padding || d[1] == k_padding
        || (padded && (i + 4 != text.size() || d[3] != k_padding))) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>((d[0] << 2 | d[1] >> 4) & 0xFF));
    if (d[2] != k_padding) {
      bytes.push_back(static_cast<char>((d[1] << 4 | d[2] >> 2) & 0xFF));
      if (d[3] != k_padding) {
        bytes.push_back(static_cast<char>((d[2] << 6 | d[3]) & 0xFF));
      }
    }
  }
  if (bytes.size() != size) {
    return std::nullopt;
  }
  return bytes;
}

// One line as minisign's fgets takes it off `text` into a buffer of `room`
// bytes: up to and with the first "\n", at most room - 1 bytes. None at the
// end of the text.
std::optional<std::string_view> take_line(std::string_view& text, std::size_t room)
{
  if (text.empty()) {
    return std::nullopt;
  }
  const std::string_view held = text.substr(0, room - 1);
  const std::size_t newline = held.find('\n');
  const std::string_view line = held.substr(0, newline == std::string_view::npos ? held.size() : newline + 1);
  text.remove_prefix(line.size());
  return line;
}

// Whether `line` ends in "\n" with no NUL before it: else minisign, which
// reads it as a C string, finds it cut off by its buffer ("too long").
bool is_whole(std::string_view line)
{
  return line.ends_with('\n') && line.find('\0') == std::string_view::npos;
}

// The text of `line`: up to its first "\r", "\n" or NUL.
std::string_view line_text(std::string_view line)
{
  return line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
}

template<std::size_t size>
void copy_bytes(std::string_view from, std::array<unsigned char, size>& to)
{
  std::copy_n(from.begin(), size, to.begin());
}

const unsigned char* as_bytes(std::string_view text)
{
  return reinterpret_cast<const unsigned char*>(text.data());
}

UpdateFailure verification_failure(std::string_view detail)
{
  return UpdateFailure{FailureKind::update,
                       fmt::format("Signature verification failed: {}", detail)};
}

util::Expected<std::string, UpdateFailure> fetch_signature_file(
  const std::string& url,
  const std::vector<http::Header>& headers)
{
  http::set_certificate_variables();
  auto response = http::get_into_memory(url, headers, k_max_signature_file_size, "signature file");
  if (!response) {
    switch (response.error().kind) {
    case http::ErrorKind::sink:
      return util::unexpected(verification_failure(response.error().text));
    case http::ErrorKind::transport:
      return util::unexpected(UpdateFailure{FailureKind::transport, response.error().text});
    case http::ErrorKind::body:
      break;
    }
    return util::unexpected(io_failure(response.error().text));
  }
  if (response->head.status < 200 || response->head.status > 299) {
    return util::unexpected(
      UpdateFailure{FailureKind::network,
                    fmt::format("Download request failed with status: {}", response->head.status)});
  }
  return std::move(response->body);
}

// Checks that the file at `path` is signed by `key_line` as `text` says,
// for the release of `version` and its file `file_name`.
util::Expected<void, std::string> check_signature(std::string_view key_line,
                                                  std::string_view text,
                                                  const std::string& path,
                                                  std::string_view file_name,
                                                  std::string_view version)
{
  TRY_ASSIGN(const sodium_api::SodiumApi* const api, sodium_api::load());
  TRY_ASSIGN(const PublicKey key, read_public_key(key_line));
  TRY_ASSIGN(const SignatureFile signature, read_signature_file(text));
  TRY(verify_file_signature(*api, key, signature, path));
  if (!names_release(signature.trusted_comment, version, file_name)) {
    return util::unexpected(fmt::format("trusted comment {} does not name this release",
                                        shown_value(signature.trusted_comment)));
  }
  return {};
}

} // namespace

util::Expected<PublicKey, std::string> read_public_key(std::string_view key_line)
{
  const auto bytes =
    decode_base64(key_line, k_algorithm_size + sizeof(KeyId) + crypto_sign_PUBLICKEYBYTES);
  if (!bytes || !bytes->starts_with(k_legacy_algorithm)) {
    return util::unexpected(std::string("malformed public key"));
  }
  PublicKey key;
  const std::string_view rest = std::string_view(*bytes).substr(k_algorithm_size);
  copy_bytes(rest, key.key_id);
  copy_bytes(rest.substr(sizeof(KeyId)), key.key);
  return key;
}

util::Expected<SignatureFile, std::string> read_signature_file(std::string_view text)
{
  const auto damaged = [](std::string_view what) {
    return util::unexpected(fmt::format("damaged signature file: {}", what));
  };
  // Why `line` (of the first three), which `what` names, cannot be read
  // whole; none when it can.
  const auto unfinished = [&text](const std::optional<std::string_view>& line,
                                  std::string_view what) -> std::optional<std::string> {
    if (!line || (!line->ends_with('\n') && text.empty() && line->find('\0') == std::string_view::npos)) {
      return "cut short";
    }
    if (line->substr(0, line->find('\n')).find('\0') != std::string_view::npos) {
      return fmt::format("NUL byte in the {}", what);
    }
    if (!is_whole(*line)) {
      return fmt::format("{} too long", what);
    }
    return std::nullopt;
  };

  const auto untrusted = take_line(text, k_untrusted_comment_room);
  if (!untrusted || !line_text(*untrusted).starts_with(k_untrusted_prefix)) {
    return damaged("no untrusted comment");
  }
  if (const auto why = unfinished(untrusted, "untrusted comment")) {
    return damaged(*why);
  }
  const auto signature_line = take_line(text, k_signature_room);
  if (const auto why = unfinished(signature_line, "signature line")) {
    return damaged(*why);
  }
  const auto trusted = take_line(text, k_trusted_comment_room);
  if (const auto why = unfinished(trusted, "trusted comment")) {
    return damaged(*why);
  }
  const auto global_line = take_line(text, k_global_signature_room);
  if (!global_line) {
    return damaged("cut short");
  }
  if (!trusted->starts_with(k_trusted_prefix)) {
    return damaged("no trusted comment");
  }
  const auto signature_bytes =
    decode_base64(line_text(*signature_line), k_algorithm_size + sizeof(KeyId) + crypto_sign_BYTES);
  if (!signature_bytes) {
    return damaged("unreadable signature");
  }
  const auto global_bytes = decode_base64(line_text(*global_line), crypto_sign_BYTES);
  if (!global_bytes) {
    return damaged("unreadable global signature");
  }

  SignatureFile file;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, k_algorithm_size);
  if (algorithm == k_legacy_algorithm) {
    file.algorithm = SignatureFile::Algorithm::legacy;
  } else if (algorithm == k_prehashed_algorithm) {
    file.algorithm = SignatureFile::Algorithm::prehashed;
  } else {
    return damaged("unsupported signature algorithm");
  }
  const std::string_view rest = std::string_view(*signature_bytes).substr(k_algorithm_size);
  copy_bytes(rest, file.key_id);
  copy_bytes(rest.substr(sizeof(KeyId)), file.signature);
  file.trusted_comment = std::string(line_text(*trusted).substr(k_trusted_prefix.size()));
  copy_bytes(*global_bytes, file.global_signature);
  return file;
}

bool names_release(std::string_view comment, std::string_view version, std::string_view file_name)
{
  bool names_version = false;
  bool names_file = false;
  while (!comment.empty()) {
    const std::size_t begin = comment.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
      break;
    }
    comment.remove_prefix(begin);
    const std::string_view word = comment.substr(0, comment.find_first_of(" \t"));
    comment.remove_prefix(word.size());
    names_version = names_version || semver::strip_v(word) == version;
    names_file = names_file || word == file_name;
  }
  return names_version && names_file;
}

util::Expected<void, std::string> verify_file_signature(const sodium_api::SodiumApi& api,
                                                        const PublicKey& key,
                                                        const SignatureFile& signature,
                                                        const std::string& path)
{
  if (signature.key_id != key.key_id) {
    return util::unexpected(std::string("signed with another key"));
  }
  std::string message;
  if (signature.algorithm == SignatureFile::Algorithm::prehashed) {
    crypto_generichash_state state;
    api.generichash_init(&state, nullptr, 0, k_prehash_size);
    TRY(util::read_file_pieces(
      path, [&](std::string_view piece) { api.generichash_update(&state, as_bytes(piece), piece.size()); }));
    message.resize(k_prehash_size);
    api.generichash_final(&state, reinterpret_cast<unsigned char*>(message.data()), message.size());
  } else {
    // minisign, too, holds the whole file for the legacy form.
    TRY(util::read_file_pieces(path, [&](std::string_view piece) { message += piece; }));
  }
  if (api.sign_verify_detached(signature.signature.data(), as_bytes(message), message.size(),
                               key.key.data())
      != 0) {
    return util::unexpected(std::string("bad signature"));
  }
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (api.sign_verify_detached(signature.global_signature.data(), as_bytes(signed_comment),
                               signed_comment.size(), key.key.data())
      != 0) {
    return util::unexpected(std::string("bad signature of the trusted comment"));
  }
  return {};
}

util::Expected<void, UpdateFailure> verify_release_file(std::string_view key_line,
                                                        const std::string& signature_url,
                                                        const std::vector<http::Header>& headers,
                                                        const std::string& path,
                                                        std::string_view file_name,
                                                        std::string_view version)
{
  TRY_ASSIGN(const std::string text, fetch_signature_file(signature_url, headers));
  if (auto checked = check_signature(key_line, text, path, file_name, version); !checked) {
    return util::unexpected(verification_failure(checked.error()));
  }
  return {};
}

} // namespace updater
