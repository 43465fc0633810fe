// SPDX-License-Identifier: MIT
#include "updater/verification/signature.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

using updater::SignatureFile;
namespace sodium_api = updater::sodium_api;

namespace {

// Checks the reading and verifying of minisign-style signatures against files made on the spot, so
// no fixed key or signature is stored. A Signer makes a key line and four-line signature files;
// with_line(), line_of() and loosen() then vary or damage one line before the text goes to the
// updater's readers. The readers check form only; verify_file_signature() then judges a parsed
// key, a parsed signature and a file on disk, through the library from api(). Whether the signed
// comment names the wanted release is a separate question, put to names_release().
const sodium_api::SodiumApi& api()
{
  const auto loaded = sodium_api::load();
  EXPECT_TRUE(loaded) << loaded.error();
  return **loaded;
}

std::string base64(std::string_view bytes)
{
  // The length libsodium gives counts the closing NUL, so the string is made that long and
  // shortened afterwards: 74 bytes need 101, and 100 characters remain.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back(); // the NUL
  return text;
}

std::string bytes_of(const unsigned char* data, std::size_t size)
{
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A throw-away key pair, and signature files made with it as minisign
// makes them.
class Signer
{
public:
  // Each Signer draws its own keys and key id, so two of them in one test are unrelated signers.
  // The id is random, not derived from the key; it only has to be the same in the key line and in
  // the signatures.
  Signer()
  {
    crypto_sign_keypair(m_public.data(), m_secret.data());
    randombytes_buf(m_key_id.data(), m_key_id.size());
  }

  // Decoded, the line is 42 bytes: two letters, the 8-byte id and the 32-byte public key, which
  // makes 56 base64 digits without padding. It says "Ed" for both algorithms; only the signature
  // line tells them apart.
  std::string key_line() const
  {
    return base64("Ed" + bytes_of(m_key_id.data(), m_key_id.size())
                  + bytes_of(m_public.data(), m_public.size()));
  }

  // The first signature covers the data, or its hash when prehashed; the second covers the raw
  // bytes of the first followed by the comment. Changing the comment afterwards therefore breaks
  // only the second one, and a comment cannot be moved to another signature.
  std::string sign(std::string_view data, SignatureFile::Algorithm algorithm,
                   const std::string& comment) const
  {
    std::string message(data);
    if (algorithm == SignatureFile::Algorithm::prehashed) {
      // The hash has the full 64 bytes, not libsodium's default of 32. BLAKE2b mixes the length
      // into its result, so a shorter hash would be a different one, not the start of this one.
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      message = bytes_of(hash, sizeof hash);
    }
    const std::string signature = detached(message);
    const std::string global = detached(signature + comment);
    const char* name = algorithm == SignatureFile::Algorithm::prehashed ? "ED" : "Ed";
    return "untrusted comment: signature from minisign secret key\n"
           + base64(name + bytes_of(m_key_id.data(), m_key_id.size()) + signature)
           + "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
  }

private:
  std::string detached(std::string_view message) const
  {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), m_secret.data());
    return bytes_of(signature, sizeof signature);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret;
  updater::KeyId m_key_id;
};

// Line `index` (0-based) of `text`, without its "\n".
std::string line_of(const std::string& text, std::size_t index)
{
  // Each round moves to the byte after the next line break. `index` must be a line that the text
  // has: a failed find() gives npos, and npos + 1 is 0, which would start again at the first line.
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) {
    begin = text.find('\n', begin) + 1;
  }
  // With no line break left the count becomes huge and substr() stops at the end, so a last line
  // without "\n" works too.
  return text.substr(begin, text.find('\n', begin) - begin);
}

// `line` with the low `bits` of its base64 digit at `digit` set.
std::string loosen(std::string line, std::size_t digit, unsigned bits)
{
  constexpr std::string_view k_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The digit is turned into its value, the bits are set, and the value is turned back: "E" (4)
  // with bit 1 becomes "F" (5), and "Q" (16) with bits 5 becomes "V" (21).
  line[digit] = k_digits[k_digits.find(line[digit]) | bits];
  return line;
}

// Replaces line `index` (0-based) of `text`, keeping its "\n".
std::string with_line(std::string text, std::size_t index, std::string_view line)
{
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) {
    begin = text.find('\n', begin) + 1;
  }
  const std::size_t end = text.find('\n', begin);
  // The new line comes with its size, so it may hold a NUL or differ in length from the old one,
  // as the damaged cases need.
  return text.replace(begin, end - begin, line);
}

} // namespace

TEST(SignatureFile, ReadsBothAlgorithmsAndMinisignsLineRules)
{
  const Signer signer;
  const auto legacy =
    updater::read_signature_file(signer.sign("x", SignatureFile::Algorithm::legacy, "c"));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(legacy->algorithm, SignatureFile::Algorithm::legacy);
  EXPECT_EQ(legacy->trusted_comment, "c");

  const std::string text =
    signer.sign("x", SignatureFile::Algorithm::prehashed, "tovak 0.0.9 tovak.tar.gz");
  struct Case
  {
    std::string text;
    std::string comment;
  };
  std::string crlf;
  for (const char c : text) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  // Reading must succeed even where the change breaks a signature, as with the comment "a". The
  // long untrusted comment makes a line of 1,022 bytes, 19 of them its prefix. Digit 98 is the
  // last before "=" in the 100 characters of the signature line, and digit 85 the last before "=="
  // in the 88 of the global one.
  const Case accepted[] = {
    {text, "tovak 0.0.9 tovak.tar.gz"},
    {text.substr(0, text.size() - 1), "tovak 0.0.9 tovak.tar.gz"}, // no final line break
    {crlf, "tovak 0.0.9 tovak.tar.gz"},
    {text + "anything after the fourth line\n\x01", "tovak 0.0.9 tovak.tar.gz"},
    {with_line(text, 0, "untrusted comment: "), "tovak 0.0.9 tovak.tar.gz"},
    {with_line(text, 2, "trusted comment: a\rb"), "a"},
    // As long as minisign reads them.
    {with_line(text, 0, "untrusted comment: " + std::string(1022 - 19, 'u')), "tovak 0.0.9 tovak.tar.gz"},
    {with_line(text, 1, line_of(text, 1) + "\r"), "tovak 0.0.9 tovak.tar.gz"},
    // Bits after the last byte are not checked: the signature line ends in
    // "xxx=" (two such bits), the global one in "xx==" (four).
    {with_line(text, 1, loosen(line_of(text, 1), 98, 1)), "tovak 0.0.9 tovak.tar.gz"},
    {with_line(text, 3, loosen(line_of(text, 3), 85, 5)), "tovak 0.0.9 tovak.tar.gz"},
    // What minisign's buffer for the fourth line holds ends at a NUL.
    {text.substr(0, text.size() - 1) + std::string("\0 more\n", 7), "tovak 0.0.9 tovak.tar.gz"},
  };
  for (const auto& [input, comment] : accepted) {
    const auto file = updater::read_signature_file(input);
    ASSERT_TRUE(file) << file.error() << "\n" << input;
    EXPECT_EQ(file->algorithm, SignatureFile::Algorithm::prehashed);
    EXPECT_EQ(file->trusted_comment, comment);
  }
  // The longest trusted comment line minisign reads is 8,190 bytes and its
  // line break.
  const std::string longest(8190 - 17, 't');
  const auto file = updater::read_signature_file(signer.sign("x", SignatureFile::Algorithm::prehashed, longest));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->trusted_comment, longest);
  const auto longer =
    updater::read_signature_file(signer.sign("x", SignatureFile::Algorithm::prehashed, longest + "t"));
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "damaged signature file: trusted comment too long");
}

TEST(SignatureFile, RefusesDamagedFiles)
{
  const Signer signer;
  const std::string text = signer.sign("x", SignatureFile::Algorithm::prehashed, "c");
  // The 100 characters encode 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature.
  const std::string signature_line = text.substr(text.find('\n') + 1, 100);
  struct Case
  {
    std::string text;
    std::string_view detail;
  };
  // This has the right 74 bytes, so the size gives no reason to refuse it and only the letters
  // "Eb" are wrong.
  const std::string other_algorithm =
    base64("Eb" + std::string(8, 'k') + std::string(crypto_sign_BYTES, 's'));
  // Several cases sit just past a limit: 73 and 75 bytes around the 74 of the signature line, 63
  // instead of 64 for the global signature, 1,023 and 8,191 bytes for the comment lines. The
  // "====" case keeps the length at 100 and puts padding in the middle.
  const Case refused[] = {
    {"", "no untrusted comment"},
    {"garbage", "no untrusted comment"},
    {with_line(text, 0, "Untrusted comment: x"), "no untrusted comment"},
    {text.substr(0, text.find('\n') + 1), "cut short"},
    {text.substr(0, text.find("trusted comment: c") + 5), "cut short"},
    {text.substr(0, text.find("\ntrusted") + 1) + "\n", "cut short"},
    {with_line(text, 2, "comment: c"), "no trusted comment"},
    {with_line(text, 1, "not base64!"), "unreadable signature"},
    {with_line(text, 1, base64("ED" + std::string(71, 'x'))), "unreadable signature"},
    {with_line(text, 1, base64("ED" + std::string(73, 'x'))), "unreadable signature"},
    {with_line(text, 1, other_algorithm), "unsupported signature algorithm"},
    {with_line(text, 3, base64(std::string(63, 'g'))), "unreadable global signature"},
    {with_line(text, 3, base64(std::string(64, 'g')) + " "), "unreadable global signature"},
    // minisign reads the first three lines into buffers of 1,024, 103 and
    // 8,192 bytes; a NUL hides the line break after it.
    {with_line(text, 2, std::string("trusted comment: a\0b", 20)), "NUL byte in the trusted comment"},
    {with_line(text, 0, std::string("untrusted comment: a\0b", 22)), "NUL byte in the untrusted comment"},
    {with_line(text, 0, "untrusted comment: " + std::string(1023 - 19, 'u')), "untrusted comment too long"},
    {with_line(text, 0, "untrusted comment: " + std::string(60000, 'u')), "untrusted comment too long"},
    {with_line(text, 1, signature_line + "\r "), "signature line too long"},
    {with_line(text, 2, "trusted comment: " + std::string(8191 - 17, 't')), "trusted comment too long"},
    {with_line(text, 2, "trusted comment: " + std::string(20000, 't')), "trusted comment too long"},
    {with_line(text, 1, signature_line.substr(0, 4) + "====" + signature_line.substr(8)), "unreadable signature"},
    {with_line(text, 3, base64(std::string(64, 'g')) + "A"), "unreadable global signature"},
  };
  for (const auto& [input, detail] : refused) {
    const auto file = updater::read_signature_file(input);
    ASSERT_FALSE(file) << input;
    EXPECT_EQ(file.error(), fmt::format("damaged signature file: {}", detail)) << input;
  }
}

TEST(SignatureFile, VerifiesTheFileTheKeyAndTheTrustedComment)
{
  const Signer signer;
  const Signer other;
  const std::string data = "the release file\n";
  const std::string path = testing::TempDir() + "tovak-signature-test";
  std::ofstream(path, std::ios::binary) << data;
  const auto key = updater::read_public_key(signer.key_line());
  ASSERT_TRUE(key) << key.error();

  // Gives "ok" or the error text, so a case is one comparison. Each text must parse, since the
  // refusals wanted here come from verifying. EXPECT_TRUE is used because a fatal assertion cannot
  // stand in a function that returns a value.
  const auto verify = [&](const std::string& text) -> std::string {
    const auto signature = updater::read_signature_file(text);
    EXPECT_TRUE(signature) << signature.error();
    const auto verified = updater::verify_file_signature(api(), *key, *signature, path);
    return verified ? "ok" : verified.error();
  };
  for (const auto algorithm : {SignatureFile::Algorithm::legacy, SignatureFile::Algorithm::prehashed}) {
    // Each refusal has one cause. Data signed with "!" added has the right key but other content;
    // the other signer's file is correct for the data, so only its key gives it away; the swapped
    // comment leaves the file's own signature intact.
    const std::string good = signer.sign(data, algorithm, "tovak 0.0.9 f");
    EXPECT_EQ(verify(good), "ok");
    EXPECT_EQ(verify(signer.sign(data + "!", algorithm, "c")), "bad signature");
    EXPECT_EQ(verify(other.sign(data, algorithm, "c")), "signed with another key");
    EXPECT_EQ(verify(with_line(good, 2, "trusted comment: tovak 0.0.10 f")),
              "bad signature of the trusted comment");
  }
  std::remove(path.c_str());
}

TEST(SignatureFile, PublicKeyIsMinisignsKeyLine)
{
  const Signer signer;
  EXPECT_TRUE(updater::read_public_key(signer.key_line()));
  const std::string key = signer.key_line();
  // In turn: nothing, a digit missing, a digit too many, the right 42 bytes but with the prehashed
  // letters "ED", and 43 bytes.
  for (const std::string& bad :
       {std::string(), key.substr(1), key + "A", base64("ED" + std::string(40, 'k')),
        base64(std::string(43, 'k'))}) {
    const auto read = updater::read_public_key(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error(), "malformed public key");
  }
}

TEST(SignatureFile, TrustedCommentMustNameVersionAndFile)
{
  const std::string_view file = "tovak-x86_64-unknown-linux-gnu.tar.gz";
  struct Case
  {
    std::string_view comment;
    bool names;
  };
  const Case cases[] = {
    {"tovak 0.0.9 tovak-x86_64-unknown-linux-gnu.tar.gz", true},
    {"tovak v0.0.9 tovak-x86_64-unknown-linux-gnu.tar.gz", true},
    {"\ttovak-x86_64-unknown-linux-gnu.tar.gz  0.0.9 ", true},
    {"tovak 0.0.8 tovak-x86_64-unknown-linux-gnu.tar.gz", false},
    {"tovak 0.0.9 tovak-x86_64-unknown-linux-gnu.zip", false},
    {"tovak 0.0.9.1 tovak-x86_64-unknown-linux-gnu.tar.gz", false},
    {"tovak 0.0.9-tovak-x86_64-unknown-linux-gnu.tar.gz", false},
    {"timestamp:1700000000 file:tovak-x86_64-unknown-linux-gnu.tar.gz hashed", false},
    {"", false},
  };
  for (const auto& [comment, names] : cases) {
    EXPECT_EQ(updater::names_release(comment, "0.0.9", file), names) << comment;
  }
}
