#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "testing/temp_dir.h"

namespace velk::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(MakeOwnFolder, ALinkIsReplacedByAFolderAndWhatItPointsToKept) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const fs::path&)> prepare;  // what stands at the folder's path
  };
  const Case cases[] = {
      {"nothing, nor its parent", nullptr},
      {"a folder of its own",
       [](const TempDir&, const fs::path& at) { write_file(at / "kept.txt", "kept"); }},
      {"a link to a folder",
       [](const TempDir& dir, const fs::path& at) { fs::create_directory_symlink(dir / "outside", at); }},
      {"a link to a file",
       [](const TempDir& dir, const fs::path& at) { fs::create_symlink(dir / "outside/keep.txt", at); }},
      {"a link to nothing",
       [](const TempDir& dir, const fs::path& at) { fs::create_symlink(dir / "outside/missing", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "outside/keep.txt", "the player's");
    const fs::path at = dir / "parent/own";
    if (c.prepare) {
      fs::create_directories(at.parent_path());
      c.prepare(dir, at);
    }
    const bool had_a_file = fs::exists(at / "kept.txt");

    int error = 0;
    ASSERT_TRUE(make_own_folder(at.string(), &error)) << std::strerror(error);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
    EXPECT_EQ(fs::exists(at / "kept.txt"), had_a_file);
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "the player's");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), {}), 1);
  }
}

TEST(MakeOwnFolder, AFileInTheWayIsRefusedAndKept) {
  TempDir dir;
  write_file(dir / "own", "a file");
  int error = 0;
  EXPECT_FALSE(make_own_folder(dir / "own", &error));
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(read_file(dir / "own"), "a file");
}

}  // namespace
}  // namespace velk::platform
