// SPDX-License-Identifier: MIT
//
// Failures are values: fallible functions return util::Expected<T, E>.
// Wrappers over status-code interfaces (POSIX, libcurl, libarchive) convert
// at the edge, and in the updater TRY_MAP turns an error text into an
// UpdateFailure. No code of tovak throws or catches: the one exception that
// can cross a module boundary is std::bad_alloc from a standard container
// when memory runs out, and it ends the process. Where tovak manages memory
// itself (util::helper::FileContents), running out is a value too.
#pragma once

#include <tl/expected.hpp>

namespace util {

template<typename T, typename E>
using Expected = tl::expected<T, E>;

using tl::unexpected;

} // namespace util

// Evaluates `expr_` (an Expected); on failure returns its error from the
// enclosing function, which must return a compatible Expected.
#define TRY(expr_)                                                                                 \
  do {                                                                                             \
    auto&& try_result_ = (expr_);                                                                  \
    if (!try_result_) {                                                                            \
      return ::tl::unexpected(std::move(try_result_).error());                                     \
    }                                                                                              \
  } while (false)

// Like TRY, and on success moves the value into `var_` (a declaration or an
// existing variable).
#define TRY_ASSIGN(var_, expr_)                                                                    \
  auto&& TRY_CONCAT_(try_value_, __LINE__) = (expr_);                                              \
  if (!TRY_CONCAT_(try_value_, __LINE__)) {                                                        \
    return ::tl::unexpected(std::move(TRY_CONCAT_(try_value_, __LINE__)).error());                 \
  }                                                                                                \
  var_ = std::move(*TRY_CONCAT_(try_value_, __LINE__))

// Like TRY, but returns the error converted by `map_` (a function of the
// error), e.g. TRY_MAP(copy(...), io_failure).
#define TRY_MAP(expr_, map_)                                                                       \
  do {                                                                                             \
    auto&& try_result_ = (expr_);                                                                  \
    if (!try_result_) {                                                                            \
      return ::tl::unexpected(map_(std::move(try_result_).error()));                               \
    }                                                                                              \
  } while (false)

// Like TRY_ASSIGN, but returns the error converted by `map_`.
#define TRY_ASSIGN_MAP(var_, expr_, map_)                                                          \
  auto&& TRY_CONCAT_(try_value_, __LINE__) = (expr_);                                              \
  if (!TRY_CONCAT_(try_value_, __LINE__)) {                                                        \
    return ::tl::unexpected(map_(std::move(TRY_CONCAT_(try_value_, __LINE__)).error()));           \
  }                                                                                                \
  var_ = std::move(*TRY_CONCAT_(try_value_, __LINE__))

#define TRY_CONCAT_INNER_(a_, b_) a_##b_
#define TRY_CONCAT_(a_, b_) TRY_CONCAT_INNER_(a_, b_)
