// SPDX-License-Identifier: MIT
#include "updater/output.hpp"

#include "util/io.hpp"
#include "util/quote.hpp"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace updater {

// Writes text straight to the standard output descriptor and shortens service values for display.
// print_output bypasses the buffer of stdout, so it flushes that first; otherwise earlier text
// could appear after later text.
util::Expected<void, UpdateFailure> print_output(std::string_view text)
{
  if (std::fflush(stdout) != 0) {
    return util::unexpected(io_failure(util::io::os_error_text(errno)));
  }
  auto written = util::io::write_all_counted(STDOUT_FILENO, text);
  if (!written) {
    util::io::PartialWrite& failure = written.error();
    // With errnum 0 there is no system error to describe, so the failure's own text is used.
    return util::unexpected(io_failure(failure.errnum != 0 ? util::io::os_error_text(failure.errnum)
                                                           : std::move(failure.text)));
  }
  return {};
}

std::string shown_value(std::string_view value)
{
  return util::quoted_cut(value, k_shown_value_bytes);
}

} // namespace updater
