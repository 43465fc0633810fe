// SPDX-License-Identifier: MIT
#include "updater/lookup/prompt.hpp"

#include "util/io.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace updater {

// Asks one yes-or-no question and returns success for consent. The prompt is written and flushed
// before the blocking read, so it shows while the user types. The line is then checked as UTF-8,
// trimmed and lower-cased, so a bare Enter, "Y" or " y " agrees while "yes" does not.
util::Expected<void, UpdateFailure> ask_to_continue(std::string_view prompt,
                                                    std::FILE* input,
                                                    std::FILE* output)
{
  if (std::fwrite(prompt.data(), 1, prompt.size(), output) != prompt.size()
      || std::fflush(output) != 0) {
    return util::unexpected(io_failure(util::io::os_error_text(errno)));
  }

  char* raw_line = nullptr;
  std::size_t capacity = 0;
  errno = 0;
  const ssize_t length = ::getline(&raw_line, &capacity, input);
  // getline may allocate even when it fails, so the buffer gets its owner before any return.
  const std::unique_ptr<char, decltype(&std::free)> line_owner(raw_line, &std::free);
  // A negative length without a stream error is the end of input.
  if (length < 0 && std::ferror(input) != 0) {
    return util::unexpected(io_failure(util::io::os_error_text(errno != 0 ? errno : EIO)));
  }
  // The end of input reads as an empty line.
  const std::string_view line =
    length > 0 ? std::string_view(raw_line, static_cast<std::size_t>(length)) : std::string_view();
  if (!util::text::is_valid_utf8(line)) {
    return util::unexpected(io_failure("stream did not contain valid UTF-8"));
  }
  const std::string answer = util::text::to_lower(util::text::trim(line));
  if (answer.empty() || answer == "y") {
    return {};
  }
  return util::unexpected(UpdateFailure{FailureKind::update, "Update aborted"});
}

} // namespace updater
