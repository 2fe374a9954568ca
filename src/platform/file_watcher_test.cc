#include "platform/file_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "testing/temp_dir.h"

namespace velk::platform {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Generous: the kernel queues events at once, but sanitizer builds and busy
// machines can be slow to schedule the reader thread.
constexpr auto kPatience = std::chrono::seconds(5);

// Collects every notification the watcher delivers.
class Recorder {
 public:
  ChangeCallback callback() {
    return [this](const std::vector<FileChange>& changes) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const FileChange& change : changes) changes_.push_back(change);
      arrived_.notify_all();
    };
  }

  // Waits until a notification of `kind` names `path`.
  bool wait_for(ChangeKind kind, const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, kPatience, [&] { return seen(kind, path); });
  }

  std::vector<FileChange> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  bool seen(ChangeKind kind, const std::string& path) const {
    for (const FileChange& change : changes_)
      for (const std::string& reported : change.paths)
        if (change.kind == kind && reported == path) return true;
    return false;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FileChange> changes_;
};

std::unique_ptr<FileWatcher> start_watcher(Recorder& recorder, const std::string& path) {
  auto watcher = FileWatcher::create(recorder.callback());
  EXPECT_TRUE(watcher) << watcher.error();
  if (!watcher) return nullptr;
  const Status watched = (*watcher)->watch(path);
  EXPECT_TRUE(watched) << watched.error();
  return std::move(*watcher);
}

TEST(FileWatcherTest, FileInSubdirectoryMadeAfterArmingIsReported) {
  TempDir dir;
  fs::create_directories(dir.path() / "mods/old");
  Recorder recorder;
  auto watcher = start_watcher(recorder, dir / "mods");
  ASSERT_TRUE(watcher);

  fs::create_directories(dir.path() / "mods/new/deeper");
  write_file(dir.path() / "mods/new/deeper/a.jar", "x");
  write_file(dir.path() / "mods/old/b.jar", "x");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Created, dir / "mods/new/deeper/a.jar"));
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Created, dir / "mods/old/b.jar"));
}

TEST(FileWatcherTest, RescanFindsWhatANewDirectoryHeldBeforeItsWatch) {
  TempDir dir;
  fs::create_directories(dir.path() / "mods");
  // Built outside and moved in whole: its content exists before any watch on it.
  write_file(dir.path() / "outside/pack/inner/c.jar", "x");
  Recorder recorder;
  auto watcher = start_watcher(recorder, dir / "mods");
  ASSERT_TRUE(watcher);

  fs::rename(dir.path() / "outside/pack", dir.path() / "mods/pack");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Renamed, dir / "mods/pack"));
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Created, dir / "mods/pack/inner/c.jar"));
  // The rescan also armed the moved-in directories.
  write_file(dir.path() / "mods/pack/inner/d.jar", "x");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Created, dir / "mods/pack/inner/d.jar"));
}

TEST(FileWatcherTest, RenamesAndRemovalsAreReportedAndPathsFollowRenames) {
  TempDir dir;
  write_file(dir.path() / "config/sub/a.cfg", "x");
  write_file(dir.path() / "config/b.cfg", "x");
  Recorder recorder;
  auto watcher = start_watcher(recorder, dir / "config");
  ASSERT_TRUE(watcher);

  fs::rename(dir.path() / "config/b.cfg", dir.path() / "config/c.cfg");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Renamed, dir / "config/b.cfg"));
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Renamed, dir / "config/c.cfg"));

  fs::rename(dir.path() / "config/sub", dir.path() / "config/moved");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Renamed, dir / "config/moved"));
  fs::remove(dir.path() / "config/moved/a.cfg");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Removed, dir / "config/moved/a.cfg"));

  // Moved out of the tree: no longer watched, but the move itself is a change.
  fs::rename(dir.path() / "config/moved", dir.path() / "gone");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Renamed, dir / "config/moved"));
}

TEST(FileWatcherTest, WriteAndChmodOfAnExistingFileAreUnspecified) {
  TempDir dir;
  write_file(dir.path() / "mods/a.jar", "x");
  write_file(dir.path() / "single.txt", "x");
  Recorder recorder;
  auto watcher = start_watcher(recorder, dir / "mods");
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(watcher->watch(dir / "single.txt"));

  write_file(dir.path() / "mods/a.jar", "changed");
  fs::permissions(dir.path() / "mods/a.jar", fs::perms::owner_read, fs::perm_options::replace);
  write_file(dir.path() / "single.txt", "changed");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Other, dir / "mods/a.jar"));
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Other, dir / "single.txt"));
  // A marker after the writes: once it arrives, everything before it has too.
  write_file(dir.path() / "mods/marker", "");
  ASSERT_TRUE(recorder.wait_for(ChangeKind::Created, dir / "mods/marker"));
  for (const FileChange& change : recorder.snapshot()) {
    if (change.paths == std::vector<std::string>{dir / "mods/marker"}) continue;
    EXPECT_EQ(change.kind, ChangeKind::Other) << change.paths.at(0);
  }

  fs::remove(dir.path() / "single.txt");
  EXPECT_TRUE(recorder.wait_for(ChangeKind::Removed, dir / "single.txt"));
}

TEST(FileWatcherTest, WatchingAMissingPathFails) {
  TempDir dir;
  Recorder recorder;
  auto watcher = FileWatcher::create(recorder.callback());
  ASSERT_TRUE(watcher);
  const Status watched = (*watcher)->watch(dir / "missing");
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error(), LauncherError::filesystem("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace velk::platform
