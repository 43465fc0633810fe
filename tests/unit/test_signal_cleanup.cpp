// SPDX-License-Identifier: MIT
#include "util/signal_cleanup.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether `signal` is in this thread's signal mask.
bool held_back(int signal)
{
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// Holds `signal` back, as a caller of SignalCleanup may, for the life of
// the object.
class CallerMask
{
public:
  explicit CallerMask(int signal)
  {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &m_before);
  }
  CallerMask(const CallerMask&) = delete;
  CallerMask& operator=(const CallerMask&) = delete;
  ~CallerMask() { ::sigprocmask(SIG_SETMASK, &m_before, nullptr); }

private:
  sigset_t m_before;
};

} // namespace

TEST(SignalCleanup, UnblockGivesBackTheCallersMask)
{
  const CallerMask caller(SIGTERM);
  ASSERT_FALSE(held_back(SIGINT));
  util::SignalCleanup cleanup;
  cleanup.block();
  EXPECT_TRUE(held_back(SIGINT));
  EXPECT_TRUE(held_back(SIGTERM));
  // Pairs nest: the inner unblock() holds on to the outer block().
  cleanup.block();
  cleanup.unblock();
  EXPECT_TRUE(held_back(SIGINT));
  cleanup.unblock();
  EXPECT_FALSE(held_back(SIGINT));
  // The caller held SIGTERM back before, and still does.
  EXPECT_TRUE(held_back(SIGTERM));
  // Naming a file, which blocks the signals while it does, leaves the mask too.
  cleanup.remove_file("/nonexistent/tovak-signal-cleanup");
  EXPECT_TRUE(held_back(SIGTERM));
  EXPECT_FALSE(held_back(SIGINT));
  cleanup.remove_file({});
}

TEST(SignalCleanup, AnEndingSignalRemovesTheFileAndEndsAsItWould)
{
  const std::filesystem::path file =
    std::filesystem::temp_directory_path() / ("tovak-signal-cleanup-" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  const pid_t child = ::fork();
  if (child == 0) {
    util::SignalCleanup cleanup;
    cleanup.remove_file(file.string());
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

TEST(SignalCleanupDeathTest, TwoAtOnceEndTheProcess)
{
  EXPECT_DEATH(
    {
      util::SignalCleanup first;
      util::SignalCleanup second;
    },
    "internal error: a second SignalCleanup while one lives");
  // One after the other is fine.
  { util::SignalCleanup first; }
  { util::SignalCleanup second; }
}
