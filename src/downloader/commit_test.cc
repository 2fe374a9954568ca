#include "downloader/commit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/recording_events.h"
#include "testing/small_volume.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct CommitFixture {
  TempDir dir;
  BlockingPool pool{4};
  testing::RecordingEvents events;
  std::vector<FinishedFile> files;

  std::string profile() const { return dir / "profile"; }
  std::string at(const std::string& relative) const { return dir / ("profile/" + relative); }

  // A fetched file whose object holds `content`; no object when `content` is null.
  void add(const std::string& path, const char* content) {
    FinishedFile finished;
    finished.file.path = path;
    finished.file.policy = "managed";
    finished.object_path = dir / ("objects/" + std::to_string(files.size()));
    if (content) write_file(finished.object_path, content);
    files.push_back(finished);
  }

  std::vector<fs::path> rollback_folders() const {
    if (!fs::exists(dir.path() / "profile/.rollback")) return {};
    return {fs::directory_iterator(dir.path() / "profile/.rollback"), {}};
  }
};

TEST(CommitTest, ReplacesOldFilesAndRemovesTheRollbackFolder) {
  CommitFixture f;
  write_file(f.at("mods/a.jar"), "old a");
  write_file(f.at("mods/b.jar"), "old b");
  f.add("mods/a.jar", "new a");
  f.add("mods/b.jar", "new b");
  f.add("mods/c.jar", "new c");
  ASSERT_TRUE(commit_planned_files(f.profile(), f.files, &f.events, {3, 15}, f.pool));
  EXPECT_EQ(read_file(f.at("mods/a.jar")), "new a");
  EXPECT_EQ(read_file(f.at("mods/c.jar")), "new c");
  EXPECT_TRUE(f.rollback_folders().empty());
  EXPECT_TRUE(fs::exists(f.dir / "profile/.rollback")) << "the .rollback folder itself stays";
  const nlohmann::json ready = {{"stage", "ready"}, {"currentFile", nullptr}, {"completedBytes", 15},
                                {"totalBytes", 15}, {"completedFiles", 3},    {"totalFiles", 3}};
  EXPECT_EQ(f.events.payloads("launcher-progress"), std::vector<nlohmann::json>{ready});
}

TEST(CommitTest, EmptyPlanStillMakesAndRemovesItsFolder) {
  CommitFixture f;
  ASSERT_TRUE(commit_planned_files(f.profile(), {}, &f.events, {0, 0}, f.pool));
  EXPECT_TRUE(f.rollback_folders().empty());
  EXPECT_TRUE(fs::exists(f.dir / "profile/.rollback"));
  EXPECT_EQ(f.events.payloads("launcher-progress").size(), 1u);
}

TEST(CommitTest, AFailedPlacementRestoresTheOldFilesByteForByte) {
  CommitFixture f;
  write_file(f.at("mods/1.jar"), "old 1");
  write_file(f.at("mods/3.jar"), "old 3");
  write_file(f.at("mods/4.jar"), "old 4");
  f.add("mods/1.jar", "new 1");
  f.add("mods/2.jar", "new 2");
  f.add("mods/3.jar", nullptr);  // its object is gone: link and copy both fail
  f.add("mods/4.jar", "new 4");
  f.add("mods/5.jar", "new 5");
  const Status status = commit_planned_files(f.profile(), f.files, &f.events, {5, 25}, f.pool);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), LauncherError::filesystem("No such file or directory (os error 2)"));
  EXPECT_EQ(read_file(f.at("mods/1.jar")), "old 1");
  EXPECT_FALSE(fs::exists(f.at("mods/2.jar")));
  EXPECT_EQ(read_file(f.at("mods/3.jar")), "old 3");
  EXPECT_EQ(read_file(f.at("mods/4.jar")), "old 4");
  EXPECT_FALSE(fs::exists(f.at("mods/5.jar")));
  EXPECT_EQ(f.rollback_folders().size(), 1u) << "the commit's folder stays after a rollback";
  EXPECT_TRUE(f.events.payloads("launcher-progress").empty());
}

TEST(CommitTest, AVolumeThatFillsDuringTheCopyReportsAFullDisk) {
  const testing::SmallVolume volume(256 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no small file system: " << volume.why_not();
  CommitFixture f;  // the objects stay on the temporary folder's volume
  const std::string profile = volume / "profile";
  write_file(profile + "/mods/a.jar", "old a");
  f.add("mods/small.jar", "fits");
  f.add("mods/a.jar", std::string(1024 * 1024, 'x').c_str());
  const Status status = commit_planned_files(profile, f.files, &f.events, {2, 1024 * 1024 + 4}, f.pool);
  ASSERT_FALSE(status);
  EXPECT_EQ(display_text(status.error()), "Ошибка файловой системы: No space left on device (os error 28)");
  EXPECT_STREQ(error_class_code(status.error()), "filesystem");
  EXPECT_EQ(read_file(profile + "/mods/a.jar"), "old a");
  EXPECT_FALSE(fs::exists(profile + "/mods/small.jar"));
  EXPECT_FALSE(fs::exists(profile + "/mods/a.jar.velk-copy")) << "half a copy is not left on the full volume";
}

TEST(CommitTest, FilesThatKeepEditsAreCopiesNotLinks) {
  CommitFixture f;
  f.add("config/options.txt", "published");
  f.files[0].file.policy = "preserve";
  f.add("mods/a.jar", "jar");
  ASSERT_TRUE(commit_planned_files(f.profile(), f.files, nullptr, {2, 12}, f.pool));
  EXPECT_EQ(fs::hard_link_count(f.at("config/options.txt")), 1u);
  EXPECT_EQ(fs::hard_link_count(f.at("mods/a.jar")), 2u);
  write_file(f.at("config/options.txt"), "edited");
  EXPECT_EQ(read_file(f.files[0].object_path), "published");
}

}  // namespace
}  // namespace velk
