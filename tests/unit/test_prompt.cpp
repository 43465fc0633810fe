// SPDX-License-Identifier: MIT
#include "updater/lookup/prompt.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs ask_to_continue on in-memory streams and gathers what it returned and what it printed. The
// table tests go through ask(), while the test for unreadable input builds its own streams, as it
// needs one that fails on reading.
struct Answer
{
  bool agreed;
  std::string detail;
  std::string shown;
};

// Asks with `input` as the whole of standard input.
Answer ask(const std::string& input)
{
  // fmemopen takes a writable buffer and reads from it directly, so this copy has to outlive the
  // stream.
  std::string data = input;
  // fmemopen needs at least one byte; /dev/null is an empty input.
  std::FILE* in =
    data.empty() ? std::fopen("/dev/null", "r") : fmemopen(data.data(), data.size(), "r");
  char* shown = nullptr;
  std::size_t shown_size = 0;
  std::FILE* out = open_memstream(&shown, &shown_size);
  const auto answered = updater::ask_to_continue("Do you want to continue? [Y/n] ", in, out);
  std::fclose(in);
  std::fclose(out);
  // The buffer of open_memstream may move while it grows; pointer and size are final only after
  // fclose, and freeing it is then up to the caller.
  const std::unique_ptr<char, decltype(&std::free)> owner(shown, &std::free);
  return Answer{bool(answered), answered ? "" : answered.error().render(),
                std::string(shown, shown_size)};
}

} // namespace

TEST(Prompt, AgreesToEmptyAndYes)
{
  // End of input without a line break counts as yes, just like an empty line. The trimmed blanks
  // include non-ASCII ones: U+3000 before the "y" and U+00A0 after it.
  for (const std::string input :
       {"y\n", "Y\n", " y \n", "\ty\r\n", "\n", "", "y", "\xE3\x80\x80y\xC2\xA0\n", "y\nn\n"}) {
    const Answer answer = ask(input);
    EXPECT_TRUE(answer.agreed) << input << answer.detail;
    EXPECT_EQ(answer.shown, "Do you want to continue? [Y/n] ");
  }
}

TEST(Prompt, AnythingElseDeclines)
{
  // Only the first line counts.
  for (const std::string input : {"n\n", "N\n", "yes\n", "no\n", "yy\n", "y y\n", "q", "n\ny\n"}) {
    const Answer answer = ask(input);
    EXPECT_FALSE(answer.agreed) << input;
    EXPECT_EQ(answer.detail, "UpdateError: Update aborted") << input;
  }
}

TEST(Prompt, AnswerThatIsNotUtf8IsAnIoFailure)
{
  const Answer answer = ask("\xFF\n");
  EXPECT_FALSE(answer.agreed);
  EXPECT_EQ(answer.detail, "IoError: stream did not contain valid UTF-8");
}

TEST(Prompt, UnreadableInputIsAnIoFailure)
{
  std::FILE* in = std::tmpfile();
  ASSERT_NE(in, nullptr);
  // A stream open for writing only cannot be read.
  std::FILE* write_only = fdopen(dup(fileno(in)), "w");
  // The duplicated descriptor stays open on its own, so closing the first stream leaves
  // `write_only` usable.
  std::fclose(in);
  char* shown = nullptr;
  std::size_t shown_size = 0;
  std::FILE* out = open_memstream(&shown, &shown_size);
  const auto answered = updater::ask_to_continue("? ", write_only, out);
  std::fclose(write_only);
  std::fclose(out);
  // Freed before the assertion below, which would leave the test early and leak the buffer.
  std::free(shown);
  ASSERT_FALSE(answered);
  EXPECT_TRUE(answered.error().render().starts_with("IoError: Bad file descriptor"))
    << answered.error().render();
}
