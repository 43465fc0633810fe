// SPDX-License-Identifier: MIT
#include "updater/random_name.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>

#include <sys/random.h>

namespace updater {

std::string random_alphanumerics(std::size_t count)
{
  static constexpr std::string_view k_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  text.reserve(count);
  while (text.size() < count) {
    unsigned char bytes[32];
    const ssize_t got = getrandom(bytes, sizeof(bytes), 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) {
        continue;
      }
      // No kernel randomness: names need only be unlikely to collide, and
      // creation refuses existing names anyway.
      std::mt19937_64 engine(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
      while (text.size() < count) {
        text += k_alphabet[engine() % k_alphabet.size()];
      }
      break;
    }
    for (ssize_t i = 0; i < got && text.size() < count; ++i) {
      // Rejection keeps the choice uniform: 248 is the largest multiple of 62
      // not above 256.
      if (bytes[i] < 248) {
        text += k_alphabet[bytes[i] % k_alphabet.size()];
      }
    }
  }
  return text;
}

} // namespace updater
