#include "bin/entry_point.h"

#include <gtest/gtest.h>

#include "bin/swap_test_support.h"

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

TEST_F(RunEntryPoint, CleanupWithOnePathOrMissingFilesJustStarts) {
  write_file(s.backup, "old launcher");
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged}), 7);
  EXPECT_TRUE(stdfs::exists(s.staged));
  EXPECT_TRUE(stdfs::exists(s.backup));
  EXPECT_EQ(run({"velk-launcher", "--CLEANUP-PORTABLE-UPDATE", s.staged, s.backup}), 7);
  EXPECT_TRUE(stdfs::exists(s.staged));

  stdfs::remove(s.staged);
  stdfs::remove(s.backup);
  options.cleanup.pause = std::chrono::hours(1);  // a second pass would never end
  EXPECT_EQ(run({"velk-launcher", "--cleanup-portable-update", s.staged, s.backup}), 7);
  EXPECT_EQ(starts, 3);
}

}  // namespace
}  // namespace velk
