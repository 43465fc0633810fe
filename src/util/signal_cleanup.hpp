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
// The signal handlers, and the file and child they act on, belong to the
// process, not to an object: so there is one SignalCleanup at a time, and a
// second one made while another lives ends the process at once, as a
// programming error (it would take over the first one's handlers, and its
// end would remove them under the first). The handlers use nothing but
// unlink(), kill() and raise(), which are safe in a signal handler.
#pragma once

#include <string>

#include <signal.h>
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
  // signal finds it unnamed. Pairs nest; the outermost unblock() gives back
  // the signal mask that its block() found, so a signal the caller held
  // back stays held back.
  void block();
  void unblock();

  // The file to remove (empty: none).
  void remove_file(std::string path);
  // The child to kill with SIGKILL (0: none).
  void kill_child(pid_t child);

private:
  std::string m_path;
  // How many block() calls are not yet matched by unblock(), and the mask
  // that the outermost one found.
  int m_blocked = 0;
  sigset_t m_mask_before{};
};

// In a child process just forked off while a SignalCleanup lives: the
// signals' default dispositions, so that the child does not clean up for its
// parent. Safe between fork() and exec().
void reset_cleanup_signals();

} // namespace util
