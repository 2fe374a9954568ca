// The swap for real: the stand-in launcher, as the old and as the new program, swaps
// itself in separate processes, is killed at every step, and runs into a file-size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bin/swap.h"
#include "bin/swap_test_support.h"

extern char** environ;

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::slurp;

// Generous: only a broken swap ever waits this long.
constexpr auto kPatience = std::chrono::seconds(30);

class SwapProcesses : public ::testing::Test {
 protected:
  std::vector<std::string> environment(const std::string& pause_at = "") const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("VELK_TEST_")) env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + s.data_home);
    env.push_back("VELK_TEST_REPORT=" + report);
    if (!pause_at.empty()) env.push_back("VELK_TEST_PAUSE_AT=" + pause_at);
    return env;
  }

  // Starts `program`; with a file-size limit, through fork so the child can set it.
  pid_t start(const std::string& program, std::vector<std::string> args, const std::string& pause_at = "",
              rlim_t file_size_limit = RLIM_INFINITY) const {
    args.insert(args.begin(), program);
    std::vector<std::string> env = environment(pause_at);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (file_size_limit == RLIM_INFINITY) {
      pid_t pid = -1;
      return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit limit{file_size_limit, file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  static int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  // Waits until the report holds a line starting with `prefix`.
  bool wait_for_line(const std::string& prefix) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (has_line(prefix)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool has_line(const std::string& prefix) const {
    const std::string text = "\n" + slurp(report);
    return text.find("\n" + prefix) != std::string::npos;
  }

  // The installed path is a whole executable: the old program or the new one.
  void expect_whole_launcher() const {
    ASSERT_TRUE(stdfs::is_regular_file(s.installed));
    EXPECT_NE(stdfs::status(s.installed).permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
    const std::string digest = s.installed_digest();
    EXPECT_TRUE(digest == testing::sha256_text(s.old_bytes) || digest == testing::sha256_text(s.new_bytes));
  }

  // After a finished update: the new program at the installed path, started, nothing left over.
  void expect_updated() const {
    ASSERT_TRUE(wait_for_line("started NEW --cleanup-portable-update")) << slurp(report);
    EXPECT_EQ(s.installed_digest(), testing::sha256_text(s.new_bytes));
    EXPECT_FALSE(stdfs::exists(s.staged));
    EXPECT_FALSE(stdfs::exists(s.backup));
    EXPECT_FALSE(stdfs::exists(s.fresh));
  }

  testing::SwapLayout s;
  std::string report = s.dir / "report";
};

TEST_F(SwapProcesses, TheOldLauncherHandsOverToTheNewOne) {
  ASSERT_GT(s.new_bytes.size(), 1'000'000u);
  const pid_t old = start(s.installed, {"--test-play-old-launcher", s.staged, s.installed});
  ASSERT_GT(old, 0);
  EXPECT_EQ(wait_exit(old), 0);
  expect_updated();
  // The swap waited for the old launcher to end before touching its file.
  EXPECT_TRUE(has_line("old-exit intact")) << slurp(report);
  EXPECT_FALSE(has_line("started OLD"));
}

TEST_F(SwapProcesses, SurvivesAKillAtEveryStep) {
  for (SwapStep step :
       {SwapStep::Checked, SwapStep::OldLauncherGone, SwapStep::BackupMade, SwapStep::CopyStarted,
        SwapStep::CopyWritten, SwapStep::Replaced, SwapStep::Started}) {
    const std::string name = swap_step_name(step);
    SCOPED_TRACE(name);
    s.reset();
    stdfs::remove(report);
    const pid_t swap = start(s.staged, {"--apply-portable-update", s.installed}, name);
    ASSERT_GT(swap, 0);
    ASSERT_TRUE(wait_for_line("paused " + name)) << slurp(report);
    ::kill(swap, SIGKILL);
    wait_exit(swap);

    expect_whole_launcher();
    const bool replaced = step == SwapStep::Replaced || step == SwapStep::Started;
    EXPECT_EQ(s.installed_digest(), testing::sha256_text(replaced ? s.new_bytes : s.old_bytes));
    if (step != SwapStep::Started) {
      // What the kill left behind does not stop the next try.
      const pid_t again = start(s.staged, {"--apply-portable-update", s.installed});
      ASSERT_GT(again, 0);
      EXPECT_EQ(wait_exit(again), 0);
    }
    expect_updated();
  }
}

TEST_F(SwapProcesses, ACopyCutShortByTheFileSizeLimitGivesTheOldLauncherBack) {
  const pid_t swap = start(s.staged, {"--apply-portable-update", s.installed}, "", 500'000);
  ASSERT_GT(swap, 0);
  const int status = wait_exit(swap);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(wait_for_line("started OLD -")) << slurp(report);
  EXPECT_EQ(s.installed_digest(), testing::sha256_text(s.old_bytes));
  EXPECT_FALSE(stdfs::exists(s.backup));
  EXPECT_FALSE(stdfs::exists(s.fresh));
  EXPECT_TRUE(stdfs::exists(s.staged));
  const std::string log = slurp(s.data_home + "/ru.zorvek.launcher/logs/velk-launcher-diagnostic.log");
  EXPECT_NE(log.find("[velk_launcher_lib][ERROR] [VL-UPD-190] phase=swap outcome=failed class=filesystem "
                     "restarted=true\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace velk
