#include "bin/entry_point.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "bin/swap_test_support.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::write_file;

class RunEntryPoint : public ::testing::Test {
 protected:
  RunEntryPoint() {
    // The new launcher runs from the installed path; the staging folder is the layout's.
    options.swap.running_executable = [this]() -> Result<std::string> {
      ++swaps;
      return s.installed;  // not a staged copy: a swap that runs is refused
    };
    options.cleanup.running_executable = [this]() -> Result<std::string> { return s.installed; };
    options.cleanup.local_data_folder = [this]() -> Expected<std::string, std::string> {
      return s.data_home + "/ru.zorvek.launcher";
    };
    options.cleanup.pause = std::chrono::milliseconds(1);
    options.log_swap_failure = [this](const std::string& line) { logged.push_back(line); };
  }

  // Runs the entry point; the application notes what it found when it started.
  int run(const std::vector<std::string>& arguments) {
    return run_entry_point(
        arguments,
        [this](std::function<void()> after_startup) {
          ++starts;
          staged_at_start = stdfs::exists(s.staged);
          backup_at_start = stdfs::exists(s.backup);
          if (started_ok) after_startup();
          return 7;
        },
        options);
  }

  testing::SwapLayout s;
  EntryOptions options;
  int swaps = 0;
  int starts = 0;
  bool started_ok = true;
  bool staged_at_start = false;
  bool backup_at_start = false;
  std::vector<std::string> logged;
};

TEST_F(RunEntryPoint, ChoosesTheModeByTheExactFirstArgument) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    int starts;
    int swaps;
  };
  const std::string I = s.installed;
  const Case cases[] = {
      {{"velk-launcher"}, 7, 1, 0},
      {{"velk-launcher", "--verbose"}, 7, 1, 0},
      {{"velk-launcher", "--apply-portable-update"}, 0, 0, 0},
      {{"velk-launcher", "--apply-portable-update", I}, 0, 0, 1},
      {{"velk-launcher", "--apply-portable-update", I, "extra"}, 0, 0, 1},
      {{"velk-launcher", "--APPLY-PORTABLE-UPDATE", I}, 7, 1, 0},
      {{"velk-launcher", "--apply-portable-update\xff", I}, 7, 1, 0},
      {{"velk-launcher", "--cleanup-portable-update"}, 7, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "(none)");
    starts = swaps = 0;
    EXPECT_EQ(run(c.arguments), c.exit_code);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(swaps, c.swaps);
  }
  EXPECT_EQ(testing::slurp(s.installed), s.old_bytes);
  // Each refused swap writes one line.
  EXPECT_EQ(logged, std::vector<std::string>(
                        2, "[VL-UPD-190] phase=swap outcome=failed class=launcher_update restarted=false"));
}

TEST_F(RunEntryPoint, CleanupRemovesTheStagedCopyThenTheBackupOnceStarted) {
  write_file(s.backup, "old launcher");
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged, s.backup}), 7);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(staged_at_start);
  EXPECT_TRUE(backup_at_start);
  EXPECT_FALSE(stdfs::exists(s.staged));
  EXPECT_FALSE(stdfs::exists(s.backup));
}

TEST_F(RunEntryPoint, CleanupKeepsTheBackupWhenTheApplicationDidNotStart) {
  write_file(s.backup, "old launcher");
  started_ok = false;
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged, s.backup}), 7);
  EXPECT_FALSE(stdfs::exists(s.staged));
  EXPECT_TRUE(stdfs::exists(s.backup));
}

TEST_F(RunEntryPoint, CleanupDeletesOnlyItsOwnFiles) {
  const std::string elsewhere = s.dir / "opt/velk/VELK-Launcher-0.7.0.velk-update";
  const std::string partial = s.updates + "/VELK-Launcher-0.7.0.velk-update.partial";
  const std::string notes = s.updates + "/notes.txt";
  const std::string folder_backup = s.dir / "opt/velk/velk-launcher.velk-backup";
  const std::string other_backup = s.dir / "opt/velk/other.velk-backup";
  const std::string climbing = s.updates + "/../updates/../../../opt/velk/VELK-Launcher-0.7.0.velk-update";
  for (const std::string& path : {elsewhere, partial, notes, other_backup}) write_file(path, "keep");
  struct Case {
    std::string staged;
    std::string backup;
  };
  const Case cases[] = {
      {elsewhere, other_backup},
      {partial, other_backup},
      {notes, other_backup},
      {climbing, other_backup},
      {"relative/VELK-Launcher-0.7.0.velk-update", other_backup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", c.staged, c.backup}), 7);
  }
  for (const std::string& path : {elsewhere, partial, notes, other_backup})
    EXPECT_TRUE(stdfs::exists(path)) << path;

  // The backup of the running path, but a folder: left alone too.
  stdfs::remove(folder_backup);
  write_file(folder_backup + "/inside", "keep");
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged, folder_backup}), 7);
  EXPECT_TRUE(stdfs::exists(folder_backup + "/inside"));
  EXPECT_FALSE(stdfs::exists(s.staged));
}

TEST_F(RunEntryPoint, CleanupDeletesALinkAtTheStagedPathItselfAtOnce) {
  const std::string elsewhere = s.dir / "elsewhere";
  write_file(elsewhere + "/staged", s.new_bytes);
  write_file(elsewhere + "/folder/inside", "keep");
  options.cleanup.passes = 1;  // no pass to spare: the link must go at the first
  for (const std::string& target : {elsewhere + "/staged", elsewhere + "/folder", elsewhere + "/missing"}) {
    SCOPED_TRACE(target);
    stdfs::remove(s.staged);
    stdfs::create_symlink(target, s.staged);
    EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged, s.backup}), 7);
    EXPECT_FALSE(staged_at_start);
    EXPECT_FALSE(stdfs::is_symlink(s.staged));
  }
  EXPECT_EQ(testing::slurp(elsewhere + "/staged"), s.new_bytes);
  EXPECT_EQ(testing::slurp(elsewhere + "/folder/inside"), "keep");
  EXPECT_FALSE(stdfs::exists(elsewhere + "/missing"));
}

TEST_F(RunEntryPoint, CleanupWithOnePathOrMissingFilesJustStarts) {
  write_file(s.backup, "old launcher");
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged}), 7);
  EXPECT_TRUE(stdfs::exists(s.staged));
  EXPECT_TRUE(stdfs::exists(s.backup));
  {
    // Not the clean-up mode but a normal start, which leaves a staged copy that a swap holds.
    platform::UniqueFd held(::open(s.staged.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_SH), 0);
    EXPECT_EQ(run({"velk-launcher", "--CLEANUP-PORTABLE-UPDATE", s.staged, s.backup}), 7);
    EXPECT_TRUE(stdfs::exists(s.staged));
  }

  stdfs::remove(s.staged);
  stdfs::remove(s.backup);
  options.cleanup.pause = std::chrono::hours(1);  // a second pass would never end
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged, s.backup}), 7);
  EXPECT_EQ(starts, 3);
}

// What a swap that was stopped leaves, and what must stay: another version's partial
// download, unrelated files and the installed launcher itself.
struct Leftovers {
  testing::SwapLayout& s;
  std::string older_staged = s.updates + "/VELK-Launcher-0.6.9.velk-update";
  std::string partial = s.updates + "/VELK-Launcher-0.7.1.velk-update.partial";
  std::string notes = s.updates + "/notes.txt";
  std::string other_backup = s.dir / "opt/velk/other.velk-backup";

  explicit Leftovers(testing::SwapLayout& layout) : s(layout) {
    write_file(s.fresh, s.new_bytes.substr(0, 4096));
    write_file(s.backup, s.old_bytes);
    testing::write_executable(older_staged, "an older staged copy");
    for (const std::string& path : {partial, notes, other_backup}) write_file(path, "keep");
  }
  std::vector<std::string> swept() const { return {s.fresh, s.backup, s.staged, older_staged}; }
  std::vector<std::string> kept() const { return {s.installed, partial, notes, other_backup}; }
};

TEST_F(RunEntryPoint, ANormalStartRemovesWhatAStoppedSwapLeft) {
  Leftovers left(s);
  EXPECT_EQ(run({"velk-launcher"}), 7);
  EXPECT_TRUE(backup_at_start);  // only once the application has started
  for (const std::string& path : left.swept()) EXPECT_FALSE(stdfs::exists(path)) << path;
  for (const std::string& path : left.kept()) EXPECT_TRUE(stdfs::exists(path)) << path;
  EXPECT_EQ(testing::slurp(s.installed), s.old_bytes);
}

TEST_F(RunEntryPoint, ANormalStartLeavesTheLeftoversAloneWhenItMaySweepNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    bool lock_staged = false;      // a swap runs from the staged copy
    bool start_fails = false;      // the application never started
    bool run_from_staged = false;  // the running executable is itself the staged copy
  };
  const Case cases[] = {
      {"a swap runs", {"velk-launcher"}, true},
      {"the application did not start", {"velk-launcher"}, false, true},
      {"running from the staged copy", {"velk-launcher"}, false, false, true},
      {"restarted by a swap that failed", {"velk-launcher", "--portable-update-failed", "0.7.0"}},
      {"clean-up mode with one path", {"velk-launcher", "--cleanup-portable-update", s.backup}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.reset();
    Leftovers left(s);
    platform::UniqueFd held;
    if (c.lock_staged) {
      held = platform::UniqueFd(::open(s.staged.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.get(), LOCK_SH), 0);
    }
    started_ok = !c.start_fails;
    options.cleanup.running_executable = [&]() -> Result<std::string> {
      return c.run_from_staged ? s.staged : s.installed;
    };
    EXPECT_EQ(run(c.arguments), 7);
    for (const std::string& path : left.swept()) EXPECT_TRUE(stdfs::exists(path)) << path;
    for (const std::string& path : left.kept()) EXPECT_TRUE(stdfs::exists(path)) << path;
  }
}

TEST_F(RunEntryPoint, ANormalStartDeletesOnlyFilesAndLinksAndFollowsNoLink) {
  const std::string elsewhere = s.dir / "elsewhere";
  write_file(elsewhere + "/launcher", s.old_bytes);
  write_file(elsewhere + "/staged", s.new_bytes);
  stdfs::create_symlink(elsewhere + "/launcher", s.backup);
  stdfs::create_directories(s.fresh + "/inside");
  stdfs::remove(s.staged);
  stdfs::create_symlink(elsewhere + "/staged", s.staged);
  EXPECT_EQ(run({"velk-launcher"}), 7);
  // A link under a staged name in the updates folder goes; the backup beside the player's
  // file is only ever a file the swap made.
  EXPECT_TRUE(stdfs::is_symlink(s.backup));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(s.staged)));
  EXPECT_TRUE(stdfs::is_directory(s.fresh + "/inside"));
  EXPECT_EQ(testing::slurp(elsewhere + "/launcher"), s.old_bytes);
  EXPECT_EQ(testing::slurp(elsewhere + "/staged"), s.new_bytes);
}

TEST(FailedUpdateVersion, ReadsTheVersionOfTheRestartAfterAFailedSwap) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(failed_update_version({"velk-launcher", "--portable-update-failed", "0.7.0"}), "0.7.0");
  EXPECT_EQ(failed_update_version({"velk-launcher", "--portable-update-failed", "0.7.0", "x"}), "0.7.0");
  for (const Args& other : {Args{"velk-launcher"}, Args{"velk-launcher", "--portable-update-failed"},
                            Args{"velk-launcher", "--portable-update-failed", ""},
                            Args{"velk-launcher", "--PORTABLE-UPDATE-FAILED", "0.7.0"},
                            Args{"velk-launcher", "--automation", "--portable-update-failed", "0.7.0"}})
    EXPECT_EQ(failed_update_version(other), std::nullopt) << other.size();
}

}  // namespace
}  // namespace velk
