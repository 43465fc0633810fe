// SPDX-License-Identifier: MIT
#include "updater/handover/update_image.hpp"
#include "updater/handover/variables.hpp"

#include "build_info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The start of every text that says `update` cannot run here, with the
// oldest C library the build makes the image for.
const std::string needs_glibc = "update needs the GNU C library (glibc " +
                                std::string(build_info::k_glibc_floor) +
                                " or later) with libcurl, libarchive and libsodium, and";

using updater::image::k_exe_variable;
using updater::image::k_file_variable;
using updater::image::k_probe_variable;

// What a script image runs to answer the probe as the image does, and end;
// after a line of its own, as a preloaded library may print one.
const std::string k_answer =
  "echo hello; printf '%s\\n' \"$" + std::string(k_probe_variable) + "\"; exit 0";

class UpdateImage : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "tovak-image-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs exec() in a child process, with a probe marker of its own that
  // must not reach the image; its exit status, or -1 when exec() returned
  // (the returned error is written to `error`).
  int exec_in_child(const std::string& image, const std::string& exe)
  {
    const std::string error_file = (m_dir / "error").string();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv(k_probe_variable, "1", 1);
      const auto started = updater::image::exec(image, exe, {"/opt/tovak", "update", "a b"});
      std::ofstream(error_file) << started.error() << '\n'
                                << (std::getenv(k_exe_variable) == nullptr ? "cleared" : "left");
      ::_exit(99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string read(const std::string& name) const
  {
    std::ostringstream text;
    text << std::ifstream(m_dir / name).rdbuf();
    return text.str();
  }

  fs::path m_dir;
};

// A script image cannot run from a close-on-exec memory file, so it takes
// the way through a file beside the executable: the handover must name the
// executable and a private file in its directory. The probe start before it
// is not told of the file, which is still there for the real start.
TEST_F(UpdateImage, FallsBackToAPrivateFileBesideTheExecutable)
{
  const std::string exe = (m_dir / "tovak").string();
  const std::string report = (m_dir / "report").string();
  const std::string image = "#!/bin/sh\n"
                            "if [ -n \"$" + std::string(k_probe_variable) + "\" ]; then echo \"[$" +
                            k_file_variable + "] $*\" > '" + report + ".probe'; " + k_answer + "; fi\n"
                            "{ echo \"$" + std::string(k_exe_variable) + "\"; echo \"$" +
                            k_file_variable + "\"; stat -c %a \"$" + k_file_variable + "\"; echo \"$*\"; } > '" +
                            report + "'\nexit 42\n";
  ASSERT_EQ(exec_in_child(image, exe), 42) << read("error");

  std::istringstream lines(read("report"));
  std::string handed_exe, file, mode, args;
  std::getline(lines, handed_exe);
  std::getline(lines, file);
  std::getline(lines, mode);
  std::getline(lines, args);
  EXPECT_EQ(handed_exe, exe);
  EXPECT_EQ(fs::path(file).parent_path(), m_dir);
  EXPECT_EQ(fs::path(file).filename().string().rfind(".tovak.__update__", 0), 0u) << file;
  EXPECT_EQ(mode, "700");
  EXPECT_EQ(args, "update a b");
  EXPECT_EQ(read("report.probe"), "[] update a b\n");
}

// An image that ends before it begins in the probe (here as a loader that
// cannot start it would: status 127) is not started for real: exec() says
// that `update` needs the GNU C library, and nothing is left behind.
TEST_F(UpdateImage, AProbeThatFailsIsTheFailureToRunHere)
{
  const std::string runs = (m_dir / "runs").string();
  const std::string image = "#!/bin/sh\necho run >> '" + runs + "'\nexit 127\n";
  ASSERT_EQ(exec_in_child(image, (m_dir / "tovak").string()), 99);
  EXPECT_EQ(read("error"),
            needs_glibc + " the update image cannot start on this system (it ended with exit "
            "status 127 as it started)\ncleared");
  EXPECT_EQ(read("runs"), "run\n");
  fs::remove(runs);
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    EXPECT_EQ(entry.path().filename(), "error");
  }
}

TEST_F(UpdateImage, ReportsAFailureAndLeavesNothingBehind)
{
  const std::string missing_dir = (m_dir / "missing").string();
  ASSERT_EQ(exec_in_child("#!/bin/sh\nexit 0\n", missing_dir + "/tovak"), 99);
  EXPECT_EQ(read("error"), "cannot write the update image into \"" + missing_dir +
                             "\": No such file or directory (os error 2)\ncleared");

  // An image the system cannot run at all: the file written for it goes again.
  ASSERT_EQ(exec_in_child("not an executable", (m_dir / "tovak").string()), 99);
  EXPECT_EQ(read("error"), "Exec format error (os error 8)\ncleared");
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    EXPECT_EQ(entry.path().filename(), "error");
  }
}

// The names in `directory` that start with the image file's prefix.
std::vector<std::string> image_files(const fs::path& directory)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tovak.__update__")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether process `pid` has ended (a zombie, whose parent is gone, counts).
bool has_ended(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  return text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z";
}

// Stopped while the image's probe runs from its file beside the executable
// (a script cannot run from a memory file), the launcher removes that file
// and the probe before it ends by the signal.
TEST_F(UpdateImage, AStoppedLauncherLeavesNoFileBehind)
{
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string ready = (m_dir / "ready").string();
    const std::string image = "#!/bin/sh\nif [ -n \"$" + std::string(k_probe_variable) +
                              "\" ]; then echo $$ > '" + ready + ".tmp'; mv '" + ready + ".tmp' '" +
                              ready + "'; exec sleep 600; fi\nexit 42\n";
    const pid_t launcher = ::fork();
    if (launcher == 0) {
      for (const int caught : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(caught, SIG_DFL);
      }
      std::ignore = updater::image::exec(image, (m_dir / "tovak").string(), {"/opt/tovak", "update"});
      ::_exit(99);
    }
    while (!fs::exists(ready)) {
      ASSERT_EQ(::waitpid(launcher, nullptr, WNOHANG), 0) << "the launcher ended before its probe ran";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const pid_t probe = std::stoi(read("ready"));
    ASSERT_EQ(image_files(m_dir).size(), 1u);
    ::kill(launcher, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(image_files(m_dir), std::vector<std::string>{});
    for (int tries = 0; tries < 1000 && !has_ended(probe); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(has_ended(probe));
    ::kill(probe, SIGKILL);
    fs::remove(ready);
  }
}

// A file of the launcher's own that a SIGKILL left behind is removed by the
// next update once it is older than a minute; a newer one may be another
// update's, and other files are no leftovers of its own.
TEST_F(UpdateImage, TheNextUpdateRemovesOldLeftovers)
{
  const auto make = [&](const std::string& name, fs::perms mode, int age_seconds) {
    const fs::path path = m_dir / name;
    std::ofstream(path) << "image";
    fs::permissions(path, mode);
    const struct timespec times[2] = {{::time(nullptr) - age_seconds, 0}, {::time(nullptr) - age_seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  make(".tovak.__update__old123", fs::perms::owner_all, 120);
  make(".tovak.__update__new123", fs::perms::owner_all, 10);
  make(".tovak.__update__rw1234", fs::perms::owner_read | fs::perms::owner_write, 120);
  make(".tovak.__update__toolong", fs::perms::owner_all, 120);
  make(".tovak.__temp__abcdef", fs::perms::owner_all, 120);
  // However the start goes: here the probe fails, and no file of this
  // start is left.
  exec_in_child("#!/bin/sh\nexit 3\n", (m_dir / "tovak").string());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".tovak.__temp__abcdef", ".tovak.__update__new123",
                                            ".tovak.__update__rw1234", ".tovak.__update__toolong", "error"}));
}

TEST(OwnArguments, AreThoseThisProcessWasStartedWith)
{
  const auto arguments = updater::image::own_arguments();
  ASSERT_TRUE(arguments) << arguments.error();
  ASSERT_FALSE(arguments->empty());
  EXPECT_EQ(arguments->front(), program_invocation_name);
}

// What the launcher hands over: the executable's path and the image's file,
// a private file beside the executable. The image removes that file.
TEST_F(UpdateImage, TheImageTakesOverTheHandover)
{
  const pid_t child = ::fork();
  if (child == 0) {
    if (updater::image::adopt_handover()) {
      ::_exit(10);
    }
    const std::string exe = (m_dir / "tovak").string();
    const std::string file = (m_dir / ".tovak.__update__abcdef").string();
    std::ofstream(file) << "image";
    fs::permissions(file, fs::perms::owner_all);
    ::setenv(k_exe_variable, exe.c_str(), 1);
    ::setenv(k_file_variable, file.c_str(), 1);
    const auto adopted = updater::image::adopt_handover();
    const bool ok = adopted == exe && !fs::exists(file) &&
                    std::getenv(k_exe_variable) == nullptr && std::getenv(k_file_variable) == nullptr;
    ::_exit(ok ? 0 : 11);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The file variable may come from anywhere (the environment the user runs
// tovak in): the image removes nothing but a file that the launcher can
// have made for it, and never follows a link.
TEST_F(UpdateImage, TheImageRemovesNoOtherFile)
{
  const fs::path other = m_dir / "other";
  fs::create_directory(other);
  const auto make = [](const fs::path& path, fs::perms mode) {
    std::ofstream(path) << "precious";
    fs::permissions(path, mode);
    return path;
  };
  const fs::perms private_mode = fs::perms::owner_all;
  const fs::path victim = make(other / "victim", private_mode);
  const fs::path link = m_dir / ".tovak.__update__linked";
  fs::create_symlink(victim, link);
  const fs::path directory = m_dir / ".tovak.__update__adirec";
  fs::create_directory(directory);
  fs::permissions(directory, private_mode);
  const fs::path foreign = make(m_dir / ".tovak.__update__nobody", private_mode);
  const bool can_chown = ::geteuid() == 0;
  if (can_chown) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  const fs::path cases[] = {
    victim,
    make(other / ".tovak.__update__abcdef", private_mode),  // another directory
    make(m_dir / "victim", private_mode),                   // another name
    make(m_dir / ".tovak.__update__", private_mode),        // the prefix alone
    make(m_dir / ".tovak.__update__a-c.ef", private_mode),  // no name the launcher makes
    make(m_dir / ".tovak.__update__readab", fs::perms::owner_read | fs::perms::owner_write),
    make(m_dir / ".tovak.__update__shared", private_mode | fs::perms::group_exec | fs::perms::others_exec),
    other / ".." / ".tovak.__update__abcdef",
    link,
    directory,
  };
  // Through "..": the file is one the launcher can make, the name is not.
  make(m_dir / ".tovak.__update__abcdef", private_mode);
  const std::string exe = (m_dir / "tovak").string();
  const auto refuses = [&](const fs::path& file) {
    ::setenv(k_exe_variable, exe.c_str(), 1);
    ::setenv(k_file_variable, file.c_str(), 1);
    EXPECT_EQ(updater::image::adopt_handover(), exe) << file;
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << file;
    EXPECT_EQ(std::getenv(k_exe_variable), nullptr);
    EXPECT_EQ(std::getenv(k_file_variable), nullptr);
  };
  for (const fs::path& file : cases) {
    refuses(file);
  }
  if (can_chown) {
    refuses(foreign);
  }
  EXPECT_TRUE(fs::exists(victim));
}

} // namespace
