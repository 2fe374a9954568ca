#include "bin/swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include "bin/swap_test_support.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::write_file;
const auto read_file = testing::slurp;

using Call = std::vector<std::string>;

class ApplyPortableUpdate : public ::testing::Test {
 protected:
  ApplyPortableUpdate() {
    options.running_executable = [this]() -> Result<std::string> { return running; };
    options.open_running_executable = [this]() -> Result<platform::UniqueFd> {
      platform::UniqueFd file(::open(running.c_str(), O_RDONLY | O_CLOEXEC));
      if (!file.valid()) return unexpected(filesystem_error_from_errno(errno));
      return file;
    };
    options.old_launcher_running = [](const std::string&) { return false; };
    options.wait_attempts = 3;
    options.wait_pause = std::chrono::milliseconds(1);
    options.start_process = [this](const std::string& program,
                                   const std::vector<std::string>& args) -> Status {
      Call call = {program};
      call.insert(call.end(), args.begin(), args.end());
      started.push_back(call);
      return {};
    };
    options.on_step = [this](SwapStep step) { steps.push_back(swap_step_name(step)); };
  }

  void expect_unchanged() const {
    EXPECT_EQ(read_file(s.installed), s.old_bytes);
    EXPECT_FALSE(stdfs::exists(s.fresh));
  }

  testing::SwapLayout s;
  std::string running = s.staged;
  SwapOptions options;
  std::vector<Call> started;
  std::vector<std::string> steps;
};

TEST_F(ApplyPortableUpdate, ReplacesTheInstalledFileAndStartsItInCleanupMode) {
  ASSERT_TRUE(apply_portable_update(s.installed, options));
  EXPECT_EQ(read_file(s.installed), s.new_bytes);
  EXPECT_EQ(stdfs::status(s.installed).permissions(), stdfs::perms(0755));
  EXPECT_EQ(read_file(s.backup), s.old_bytes);
  EXPECT_FALSE(stdfs::exists(s.fresh));
  EXPECT_EQ(started, (std::vector<Call>{{s.installed, "--cleanup-portable-update", s.staged, s.backup}}));
  EXPECT_EQ(steps, (std::vector<std::string>{"checked", "old-launcher-gone", "backup-made", "copy-started",
                                             "copy-written", "replaced", "started"}));
}

TEST_F(ApplyPortableUpdate, RefusesUnsafeReplacementsAndChangesNothing) {
  const std::string folder = s.dir / "opt/velk/folder";
  stdfs::create_directories(folder);
  const std::string plain = s.dir / "opt/velk/not-executable";
  testing::write_executable(plain, s.old_bytes);
  ::chmod(plain.c_str(), 0644);
  const std::string windows = s.dir / "opt/velk/windows";
  testing::write_executable(windows, "MZ" + s.old_bytes.substr(2));
  const std::string script = s.dir / "opt/velk/script";
  testing::write_executable(script, "#!/bin/sh\necho hi\n");
  const std::string named_backup = s.dir / "opt/velk/other.velk-backup";
  testing::write_executable(named_backup, s.old_bytes);
  const std::string named_staged = s.dir / "opt/velk/VELK-Launcher-0.6.0.velk-update";
  testing::write_executable(named_staged, s.old_bytes);
  const std::string unmarked = s.dir / "opt/velk/velk-copy";
  testing::write_executable(unmarked, s.new_bytes);

  struct Case {
    std::string name;
    std::string installed;
    std::string running;
  };
  const Case cases[] = {
      {"running copy is not staged", s.installed, unmarked},
      {"relative target", "opt/velk/velk-launcher", s.staged},
      {"empty target", "", s.staged},
      {"target is a folder", folder, s.staged},
      {"target is missing", s.dir / "opt/velk/missing", s.staged},
      {"no execute bit", plain, s.staged},
      {"a Windows program", windows, s.staged},
      {"a script", script, s.staged},
      {"a backup's name", named_backup, s.staged},
      {"a staged copy's name", named_staged, s.staged},
  };
  const stdfs::path previous = stdfs::current_path();
  stdfs::current_path(s.dir.path());  // the relative target would name the real file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    running = c.running;
    auto swapped = apply_portable_update(c.installed, options);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().error, LauncherError::launcher_update("Отказано в небезопасной замене файла"));
    EXPECT_FALSE(swapped.error().restarted_old);
    expect_unchanged();
    EXPECT_FALSE(stdfs::exists(s.backup));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(steps.empty());
  }
  stdfs::current_path(previous);
}

TEST_F(ApplyPortableUpdate, GivesUpWhileTheOldLauncherStillRuns) {
  int asked = 0;
  options.old_launcher_running = [&](const std::string& installed) {
    EXPECT_EQ(installed, s.installed);
    ++asked;
    return true;
  };
  auto swapped = apply_portable_update(s.installed, options);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().error,
            LauncherError::launcher_update("Не удалось заменить запущенный файл лаунчера"));
  EXPECT_EQ(asked, options.wait_attempts + 1);
  EXPECT_FALSE(swapped.error().restarted_old);  // it still runs: no second one
  expect_unchanged();
  EXPECT_TRUE(started.empty());
}

TEST_F(ApplyPortableUpdate, StartsTheUnchangedLauncherWhenTheBackupCannotBeMade) {
  write_file(s.backup + "/keep.txt", "the player's");
  auto swapped = apply_portable_update(s.installed, options);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().error.kind, ErrorKind::Filesystem);
  EXPECT_TRUE(swapped.error().restarted_old);
  expect_unchanged();
  EXPECT_EQ(read_file(s.backup + "/keep.txt"), "the player's");
  // Told which version failed, so that it does not install that one again by itself.
  EXPECT_EQ(started, (std::vector<Call>{{s.installed, "--portable-update-failed", "0.7.0"}}));
}

// A file held by another alone (a broken installer, a sweep under way) would be unguarded once
// that one lets go: the swap changes nothing and gives the player the old launcher back.
TEST_F(ApplyPortableUpdate, StartsTheUnchangedLauncherWhenItCannotHoldItsFile) {
  platform::UniqueFd other(::open(running.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  auto swapped = apply_portable_update(s.installed, options);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().error.kind, ErrorKind::Filesystem);
  EXPECT_TRUE(swapped.error().restarted_old);
  expect_unchanged();
  EXPECT_FALSE(stdfs::exists(s.backup));
  EXPECT_EQ(started, (std::vector<Call>{{s.installed, "--portable-update-failed", "0.7.0"}}));
  EXPECT_EQ(steps, (std::vector<std::string>{"checked", "old-launcher-gone"}));
}

TEST_F(ApplyPortableUpdate, KeepsTheBackupWhenTheNewLauncherCannotStart) {
  options.start_process = [](const std::string&, const std::vector<std::string>&) -> Status {
    return unexpected(LauncherError::launcher_update("Exec format error (os error 8)"));
  };
  auto swapped = apply_portable_update(s.installed, options);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().error, LauncherError::launcher_update("Exec format error (os error 8)"));
  EXPECT_EQ(read_file(s.installed), s.new_bytes);
  EXPECT_EQ(read_file(s.backup), s.old_bytes);
}

TEST(ParentRunsFrom, RecognisesTheParentsExecutable) {
  char parent[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(::getppid()) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), parent, sizeof parent);
  if (n <= 0) GTEST_SKIP() << "the parent's executable is not visible here";
  EXPECT_TRUE(SwapOptions::parent_runs_from(std::string(parent, static_cast<size_t>(n))));
  EXPECT_FALSE(SwapOptions::parent_runs_from(VELK_TEST_LAUNCHER));
  EXPECT_FALSE(SwapOptions::parent_runs_from("/nonexistent/velk-launcher"));
}

}  // namespace
}  // namespace velk
