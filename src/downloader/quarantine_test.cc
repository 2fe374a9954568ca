#include "downloader/quarantine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "downloader/fs_ops.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

ManifestFile file_at(std::string path, std::string policy = "required") {
  ManifestFile file;
  file.path = std::move(path);
  file.type = "mod";
  file.policy = std::move(policy);
  return file;
}

// What the pass does with one entry on disk.
enum class Fate { Stays, Moved, Deleted };

TEST(QuarantineTest, KeepsKnownAndAllowedPathsComponentWiseAndMovesTheRest) {
  ProfileManifest manifest;
  manifest.updatePolicy.quarantineUnknown = true;
  manifest.protectedDirectories = {"mods", "config/deep", "options.txt", "resourcepacks/deep", "missing"};
  manifest.allowedExtraFiles = {"mods/extra", "mods/single.txt", "mods/ex", "resourcepacks", "mods\\bs"};
  ManifestFile elsewhere = file_at("mods/elsewhere.jar");
  elsewhere.platforms = std::vector<Platform>{{"other-os", "any"}};
  manifest.files = {file_at("mods/a.jar"),       file_at("mods/Sub/b.jar"),           file_at("mods\\k.jar"),
                    file_at("mods//trail.jar/"), file_at("mods/off.jar", "optional"), elsewhere,
                    file_at("mods/linked.jar"),  file_at("config/deep/c.cfg"),        file_at("options.txt")};
  const DisabledSet disabled = {"mods/off.jar"};

  enum class Kind { File, LinkToFile, LinkToFolder };
  const struct {
    std::string path;
    Kind kind;
    Fate fate;
  } cases[] = {
      {"mods/a.jar", Kind::File, Fate::Stays},
      {"mods/A.jar", Kind::File, Fate::Moved},  // letter case counts
      {"mods/Sub/b.jar", Kind::File, Fate::Stays},
      {"mods/sub/b.jar", Kind::File, Fate::Moved},
      {"mods/Sub\\b.jar", Kind::File, Fate::Stays},  // "\" in a name separates too
      {"mods/k.jar", Kind::File, Fate::Stays},
      {"mods/trail.jar", Kind::File, Fate::Stays},  // empty components are ignored
      {"mods/off.jar", Kind::File, Fate::Moved},    // switched off: not known
      {"mods/elsewhere.jar", Kind::File, Fate::Moved},
      {"mods/linked.jar", Kind::LinkToFile, Fate::Moved},  // a link is moved even at a known path
      {"mods/dirlink", Kind::LinkToFolder, Fate::Moved},   // and never entered
      {"mods/extra/x/y.jar", Kind::File, Fate::Stays},
      {"mods/extras/y.jar", Kind::File, Fate::Moved},
      {"mods/exa.jar", Kind::File, Fate::Moved},
      {"mods/ex/z.jar", Kind::File, Fate::Stays},
      {"mods/single.txt", Kind::File, Fate::Stays},
      {"mods/bs/q.jar", Kind::File, Fate::Stays},
      {"mods/a.jar.velk-copy", Kind::File, Fate::Deleted},
      {"mods/Sub/b.jar.velk-copy", Kind::File, Fate::Deleted},
      {"mods/A.jar.velk-copy", Kind::File, Fate::Moved},
      {"mods/off.jar.velk-copy", Kind::File, Fate::Moved},
      {"mods/a.jar.velk-copy.txt", Kind::File, Fate::Moved},
      {"config/deep/c.cfg", Kind::File, Fate::Stays},
      {"config/deep/d.cfg", Kind::File, Fate::Moved},
      {"config/shallow.cfg", Kind::File, Fate::Stays},  // outside every protected directory
      {"options.txt", Kind::File, Fate::Stays},
      {"resourcepacks/deep/pack.zip", Kind::File, Fate::Stays},
  };
  TempDir dir;
  const std::string profile = dir / "profile";
  for (const auto& c : cases) {
    const stdfs::path at = dir.path() / "profile" / c.path;
    switch (c.kind) {
      case Kind::File:
        write_file(at, "content of " + c.path);
        break;
      case Kind::LinkToFile:
        write_file(dir.path() / "target.jar", "outside");
        stdfs::create_directories(at.parent_path());
        stdfs::create_symlink(dir.path() / "target.jar", at);
        break;
      case Kind::LinkToFolder:
        write_file(dir.path() / "folder/inside.jar", "outside");
        stdfs::create_directories(at.parent_path());
        stdfs::create_directory_symlink(dir.path() / "folder", at);
        break;
    }
  }
  BlockingPool pool(2);
  const auto moved = quarantine_unknown_files(profile, manifest, disabled, pool);
  ASSERT_TRUE(moved) << moved.error();
  std::vector<stdfs::path> passes;
  if (stdfs::exists(dir.path() / "profile/.quarantine"))
    passes.assign(stdfs::directory_iterator(dir.path() / "profile/.quarantine"), {});
  ASSERT_EQ(passes.size(), 1u);
  size_t expected_moves = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const stdfs::path at = dir.path() / "profile" / c.path;
    const bool listed = std::count(moved->begin(), moved->end(), c.path) == 1;
    EXPECT_EQ(listed, c.fate == Fate::Moved) << ::testing::PrintToString(*moved);
    EXPECT_EQ(stdfs::exists(stdfs::symlink_status(at)), c.fate == Fate::Stays);
    if (c.fate == Fate::Moved) {
      ++expected_moves;
      EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(passes[0] / c.path)));
      if (c.kind == Kind::File) {
        EXPECT_EQ(read_file(passes[0] / c.path), "content of " + c.path);
      }
    }
  }
  EXPECT_EQ(moved->size(), expected_moves) << ::testing::PrintToString(*moved);
  EXPECT_EQ(read_file(dir.path() / "folder/inside.jar"), "outside") << "a linked folder is not entered";
}

TEST(QuarantineTest, OffOrWithNothingToMoveTouchesNothing) {
  TempDir dir;
  const std::string profile = dir / "profile";
  write_file(dir.path() / "profile/mods/unknown.jar", "?");
  write_file(dir.path() / "profile/mods/a.jar", "a");
  ProfileManifest manifest;
  manifest.protectedDirectories = {"mods"};
  manifest.files = {file_at("mods/a.jar")};
  BlockingPool pool(2);
  auto moved = quarantine_unknown_files(profile, manifest, {}, pool);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->empty());
  EXPECT_TRUE(stdfs::exists(dir.path() / "profile/mods/unknown.jar"));

  manifest.updatePolicy.quarantineUnknown = true;
  stdfs::remove(dir.path() / "profile/mods/unknown.jar");
  moved = quarantine_unknown_files(profile, manifest, {}, pool);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->empty());
  EXPECT_FALSE(stdfs::exists(dir.path() / "profile/.quarantine"));

  manifest.protectedDirectories.push_back("../up");
  moved = quarantine_unknown_files(profile, manifest, {}, pool);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), LauncherError::unsafe_path("../up"));
}

// A protected folder, or a folder on its way, that became a link would lead the pass out of the
// profile: it is refused, and nothing outside is moved.
TEST(QuarantineTest, ALinkedProtectedFolderIsRefusedAndNothingOutsideMoves) {
  const struct {
    std::string entry;
    std::string link;  // the path made a link to the outside folder
  } cases[] = {{"mods", "mods"}, {"config/deep", "config"}, {"config/deep", "config/deep"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry + " with " + c.link + " a link");
    TempDir dir;
    const std::string profile = dir / "profile";
    write_file(dir.path() / "outside/keep.txt", "the player's");
    write_file(dir.path() / "outside/deep/keep.txt", "the player's");
    stdfs::create_directories((stdfs::path(profile) / c.link).parent_path());
    stdfs::create_directory_symlink(dir.path() / "outside", stdfs::path(profile) / c.link);
    ProfileManifest manifest;
    manifest.updatePolicy.quarantineUnknown = true;
    manifest.protectedDirectories = {c.entry};
    BlockingPool pool(2);
    const auto moved = quarantine_unknown_files(profile, manifest, {}, pool);
    ASSERT_FALSE(moved) << ::testing::PrintToString(*moved);
    EXPECT_EQ(moved.error(), LauncherError::unsafe_path(c.entry));
    EXPECT_EQ(read_file(dir.path() / "outside/keep.txt"), "the player's");
    EXPECT_EQ(read_file(dir.path() / "outside/deep/keep.txt"), "the player's");
    EXPECT_FALSE(stdfs::exists(stdfs::path(profile) / ".quarantine"));
  }
}

}  // namespace
}  // namespace velk
