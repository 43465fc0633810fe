// SPDX-License-Identifier: MIT
//
// Cleaning up when a signal ends the process: while a SignalCleanup lives,
// the signals that end a process by default and can be caught (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2) first remove
// the file it is told of and kill the child process it is told of, then end
// the process as they would have. A signal the process ignores stays
// ignored.
//
// SIGKILL cannot be caught: what it leaves behind must be cleaned up by the
// next run (the update image's launcher removes its old files).
//
// One at a time per process; the handlers use nothing but unlink(), kill()
// and raise(), which are safe in a signal handler.
#pragma once

#include <string>

#include <sys/types.h>

namespace util {

class SignalCleanup
{
public:
  SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
  // Restores the signals' earlier dispositions.
  ~SignalCleanup();

  // Holds the signals back until the matching unblock(): between the two, a
  // file can be made and named with remove_file() with no window in which a
  // signal finds it unnamed.
  void block();
  void unblock();

  // The file to remove (empty: none).
  void remove_file(std::string path);
  // The child to kill with SIGKILL (0: none).
  void kill_child(pid_t child);

private:
  std::string m_path;
};

// In a child process just forked off while a SignalCleanup lives: the
// signals' default dispositions, so that the child does not clean up for its
// parent. Safe between fork() and exec().
void reset_cleanup_signals();

} // namespace util
