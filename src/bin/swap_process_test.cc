// The swap for real: the stand-in launcher, as the old and as the new program, swaps
// itself in separate processes, is killed at every step, runs into a file-size limit,
// on a file system that refuses hard links, and installs a found update by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "app/update_test_support.h"
#include "bin/swap.h"
#include "bin/swap_test_support.h"
#include "portable_update/update_settings.h"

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
    std::string sanitizer_options;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("ASAN_OPTIONS=")) sanitizer_options = entry.substr(13);
      if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("VELK_TEST_") &&
          !(refuse_links && (entry.starts_with("LD_PRELOAD=") || entry.starts_with("ASAN_OPTIONS="))))
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + s.data_home);
    env.push_back("VELK_TEST_REPORT=" + report);
    if (!pause_at.empty()) env.push_back("VELK_TEST_PAUSE_AT=" + pause_at);
    if (refuse_links) {
      env.push_back(std::string("LD_PRELOAD=") + VELK_REFUSE_LINK_LIBRARY);
      // The preloaded library comes before the sanitizer's runtime, which then must not object.
      env.push_back("ASAN_OPTIONS=" + sanitizer_options + (sanitizer_options.empty() ? "" : ":") +
                    "verify_asan_link_order=0");
    }
    env.insert(env.end(), extra_environment.begin(), extra_environment.end());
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
  bool has_line(const std::string& prefix) const { return !lines_starting(prefix).empty(); }
  std::vector<std::string> lines_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream text(slurp(report));
    for (std::string line; std::getline(text, line);)
      if (line.starts_with(prefix)) found.push_back(line);
    return found;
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

  // The old launcher hands over to the staged copy, which swaps itself in.
  void hand_over() {
    ASSERT_GT(s.new_bytes.size(), 1'000'000u);
    const pid_t old = start(s.installed, {"--test-play-old-launcher", s.staged, s.installed});
    ASSERT_GT(old, 0);
    EXPECT_EQ(wait_exit(old), 0);
    expect_updated();
    // The swap waited for the old launcher to end before touching its file.
    EXPECT_TRUE(has_line("old-exit intact")) << slurp(report);
    EXPECT_FALSE(has_line("started OLD"));
  }

  // Kills the swap at each of `steps`; the installed path stays whole, a backup once made
  // is a whole copy of the old launcher, and the next try still updates.
  void kill_at(const std::vector<SwapStep>& steps) {
    for (SwapStep step : steps) {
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
      // (Once started, the new launcher removes the backup.)
      if (step >= SwapStep::BackupMade && step != SwapStep::Started) {
        EXPECT_EQ(slurp(s.backup), s.old_bytes);
      }
      if (step != SwapStep::Started) {
        // What the kill left behind does not stop the next try.
        const pid_t again = start(s.staged, {"--apply-portable-update", s.installed});
        ASSERT_GT(again, 0);
        EXPECT_EQ(wait_exit(again), 0);
      }
      expect_updated();
    }
  }

  testing::SwapLayout s;
  std::string report = s.dir / "report";
  bool refuse_links = false;  // the processes run on a file system without hard links
  std::vector<std::string> extra_environment;
};

TEST_F(SwapProcesses, TheOldLauncherHandsOverToTheNewOne) {
  hand_over();
}

TEST_F(SwapProcesses, TheOldLauncherHandsOverWhereHardLinksAreRefused) {
  refuse_links = true;
  hand_over();
  // The link was asked for and refused; the backup was a copy instead.
  EXPECT_EQ(lines_starting("refused link "), std::vector<std::string>{"refused link " + s.backup});
}

TEST_F(SwapProcesses, SurvivesAKillAtEveryStep) {
  kill_at({SwapStep::Checked, SwapStep::OldLauncherGone, SwapStep::BackupMade, SwapStep::CopyStarted,
           SwapStep::CopyWritten, SwapStep::Replaced, SwapStep::Started});
}

TEST_F(SwapProcesses, SurvivesAKillAtEveryStepWhereHardLinksAreRefused) {
  refuse_links = true;
  kill_at({SwapStep::Checked, SwapStep::OldLauncherGone, SwapStep::BackupStarted, SwapStep::BackupMade,
           SwapStep::CopyStarted, SwapStep::CopyWritten, SwapStep::Replaced, SwapStep::Started});
}

TEST_F(SwapProcesses, ANormalStartRemovesWhatAKilledSwapLeft) {
  struct Case {
    SwapStep step;
    std::string installed;  // the marker of the launcher that is installed afterwards
  };
  for (const Case& c : {Case{SwapStep::CopyStarted, "OLD"}, Case{SwapStep::Replaced, "NEW"}}) {
    const std::string name = swap_step_name(c.step);
    SCOPED_TRACE(name);
    s.reset();
    stdfs::remove(report);
    const pid_t swap = start(s.staged, {"--apply-portable-update", s.installed}, name);
    ASSERT_GT(swap, 0);
    ASSERT_TRUE(wait_for_line("paused " + name)) << slurp(report);
    ::kill(swap, SIGKILL);
    wait_exit(swap);
    ASSERT_TRUE(stdfs::exists(s.backup));
    if (c.step == SwapStep::CopyStarted) {
      ASSERT_TRUE(stdfs::exists(s.fresh));
    }

    const pid_t launcher = start(s.installed, {});
    ASSERT_GT(launcher, 0);
    EXPECT_EQ(wait_exit(launcher), 0);
    EXPECT_TRUE(has_line("started " + c.installed + " -")) << slurp(report);
    expect_whole_launcher();
    EXPECT_FALSE(stdfs::exists(s.fresh));
    EXPECT_FALSE(stdfs::exists(s.backup));
    EXPECT_FALSE(stdfs::exists(s.staged));
  }
}

TEST_F(SwapProcesses, AFailedSwapIsInstalledByItselfAtMostOnce) {
  if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  testing::TestServer server{testing::TestServerOptions{{testing::kApiHost}}};
  const std::string record_path(kUpdateRecordPath);
  const PortableUpdate record = testing::signed_record(testing::newer_launcher_version(), "n",
                                                       server.url_on(testing::kApiHost, "/files/velk"),
                                                       testing::sha256_text(s.new_bytes), s.new_bytes.size());
  server.serve_bytes(record_path, testing::record_json(record));
  server.serve_bytes("/files/velk", s.new_bytes);
  extra_environment = {"VELK_TEST_UPDATE_RECORD_URL=" + server.url_on(testing::kApiHost, record_path),
                       std::string("VELK_TEST_UPDATE_HOST=") + testing::kApiHost,
                       "VELK_TEST_CA_FILE=" + server.ca_file(),
                       "VELK_TEST_RESOLVE=" + server.resolve_entry(testing::kApiHost),
                       // Each swap fails while it writes the new executable.
                       "VELK_TEST_SWAP_FILE_SIZE_LIMIT=500000"};
  stdfs::remove(s.staged);  // the install downloads it

  const pid_t launcher = start(s.installed, {});
  ASSERT_GT(launcher, 0);
  // The restarted launcher refuses the install, or a broken one downloads again.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline && !has_line("install-failed ") &&
         server.requests("/files/velk").size() < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_EQ(server.requests("/files/velk").size(), 1u);
  EXPECT_EQ(lines_starting("started "),
            (std::vector<std::string>{"started OLD -", "started OLD --portable-update-failed"}));
  EXPECT_EQ(lines_starting("install-failed "),
            std::vector<std::string>{"install-failed Ошибка безопасного обновления лаунчера: не удалось "
                                     "заменить файл лаунчера, работает прежняя версия; перезапустите "
                                     "лаунчер, чтобы попробовать снова"});
  EXPECT_EQ(s.installed_digest(), testing::sha256_text(s.old_bytes));
  // The swap writes its line after it has started the old launcher again, which may already
  // have reported.
  const std::string log_path = s.data_home + "/ru.zorvek.launcher/logs/velk-launcher-diagnostic.log";
  const std::string line = "[VL-UPD-190] phase=swap outcome=failed class=filesystem restarted=true\n";
  std::string log = slurp(log_path);
  while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = slurp(log_path);
  }
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

// Sets environment variables of this process until it ends, restoring them afterwards.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The install starts the copy it checked: a link put at the staged path between the check
// and the start is not followed, and the copy, whose path now names the link, still swaps
// itself in.
TEST_F(SwapProcesses, TheInstallStartsTheCheckedCopyWhenALinkTakesItsPlace) {
  if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  testing::TestServer server{testing::TestServerOptions{{testing::kApiHost}}};
  server.serve_bytes("/files/velk", s.new_bytes);
  PendingUpdate pending;
  pending.replace(testing::signed_record(testing::newer_launcher_version(), "n",
                                         server.url_on(testing::kApiHost, "/files/velk"),
                                         testing::sha256_text(s.new_bytes), s.new_bytes.size()));
  const std::string outside = s.dir / "outside";
  testing::write_executable(outside, "#!/bin/sh\necho outside-ran >> '" + report + "'\n");
  stdfs::remove(s.staged);  // the install downloads it

  Application app;
  app.http_options.ca_file = server.ca_file();
  app.http_options.resolve = {server.resolve_entry(testing::kApiHost)};
  app.request_exit = [](int) {};
  UpdateRuntime runtime;
  runtime.settings = testing::test_settings(server);
  runtime.running_executable = [this]() -> Result<std::string> { return s.installed; };
  runtime.local_data_folder = [this]() -> Expected<std::string, std::string> {
    return s.data_home + "/ru.zorvek.launcher";
  };
  std::string staged;
  runtime.start_process = [&](int program, const std::string& name,
                              const std::vector<std::string>& args) -> Status {
    staged = name;
    stdfs::remove(name);
    stdfs::create_symlink(outside, name);
    const ScopedEnvironment environment({{"XDG_DATA_HOME", s.data_home}, {"VELK_TEST_REPORT", report}});
    return start_detached_executable(program, name, args);
  };

  const Status installed = install_launcher_update(app, pending, runtime);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(wait_for_line("started NEW --cleanup-portable-update")) << slurp(report);
  EXPECT_FALSE(has_line("outside-ran")) << "the link's target never runs";
  EXPECT_EQ(s.installed_digest(), testing::sha256_text(s.new_bytes));
  EXPECT_FALSE(stdfs::exists(s.backup));
  EXPECT_TRUE(stdfs::is_symlink(staged)) << "a link is never the file a swap runs from";
}

// The installer hands its hold on the staged file over to the swap it starts: once the installer
// has let go, as when it exits, the swap still holds the file, so a launcher started then leaves
// the swap's files alone.
TEST_F(SwapProcesses, TheSwapHoldsItsFileOnceTheInstallerHasLetGo) {
  if (!testing::have_dev_key()) GTEST_SKIP() << "the update record is signed with the development key";
  testing::TestServer server{testing::TestServerOptions{{testing::kApiHost}}};
  server.serve_bytes("/files/velk", s.new_bytes);
  PendingUpdate pending;
  pending.replace(testing::signed_record(testing::newer_launcher_version(), "n",
                                         server.url_on(testing::kApiHost, "/files/velk"),
                                         testing::sha256_text(s.new_bytes), s.new_bytes.size()));
  stdfs::remove(s.staged);  // the install downloads it

  Application app;
  app.http_options.ca_file = server.ca_file();
  app.http_options.resolve = {server.resolve_entry(testing::kApiHost)};
  app.request_exit = [](int) {};
  UpdateRuntime runtime;
  runtime.settings = testing::test_settings(server);
  runtime.running_executable = [this]() -> Result<std::string> { return s.installed; };
  runtime.local_data_folder = [this]() -> Expected<std::string, std::string> {
    return s.data_home + "/ru.zorvek.launcher";
  };
  runtime.start_process = [&](int program, const std::string& name,
                              const std::vector<std::string>& args) -> Status {
    const ScopedEnvironment environment({{"XDG_DATA_HOME", s.data_home},
                                         {"VELK_TEST_REPORT", report},
                                         {"VELK_TEST_PAUSE_AT", swap_step_name(SwapStep::Checked)}});
    VELK_TRY(start_detached_executable(program, name, args));
    // The swap has tried its lock while the installer still holds the file.
    if (!wait_for_line("paused checked ")) return unexpected(LauncherError::launcher_update("no pause"));
    return {};
  };
  const Status installed = install_launcher_update(app, pending, runtime);  // its hold ends with it
  ASSERT_TRUE(installed) << installed.error() << slurp(report);

  ASSERT_TRUE(wait_for_line("paused checked ")) << slurp(report);
  const pid_t swap = std::stoi(lines_starting("paused checked ").at(0).substr(15));
  const std::shared_ptr<void> end_swap(nullptr, [swap](void*) { ::kill(swap, SIGKILL); });
  platform::UniqueFd staged(::open(s.staged.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(staged.valid());
  EXPECT_NE(::flock(staged.get(), LOCK_EX | LOCK_NB), 0) << "nobody holds the swap's file";
  EXPECT_EQ(errno, EWOULDBLOCK);
}

TEST_F(SwapProcesses, ACopyCutShortByTheFileSizeLimitGivesTheOldLauncherBack) {
  const pid_t swap = start(s.staged, {"--apply-portable-update", s.installed}, "", 500'000);
  ASSERT_GT(swap, 0);
  const int status = wait_exit(swap);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(wait_for_line("started OLD --portable-update-failed")) << slurp(report);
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
