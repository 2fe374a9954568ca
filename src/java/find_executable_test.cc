#include "java/find_executable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FindJavaExecutableTest, TheDirectPathWinsAndLinksAreFollowedThere) {
  TempDir dir;
  write_file(dir / "real/java", "x");
  stdfs::create_directories(dir / "rt/bin");
  stdfs::create_symlink(dir / "real/java", dir / "rt/bin/java");
  write_file(dir / "rt/a/bin/java", "deeper");
  EXPECT_EQ(find_java_executable(dir / "rt", "bin/java"), dir / "rt/bin/java");
}

TEST(FindJavaExecutableTest, WalksAtMostFiveLevelsDown) {
  TempDir dir;
  write_file(dir / "one/jdk-17/bin/java", "x");
  EXPECT_EQ(find_java_executable(dir / "one", "bin/java"), dir / "one/jdk-17/bin/java");
  // bin/java at depth 5 is found; at depth 6 it is not.
  write_file(dir / "five/a/b/c/bin/java", "x");
  EXPECT_EQ(find_java_executable(dir / "five", "bin/java"), dir / "five/a/b/c/bin/java");
  write_file(dir / "six/a/b/c/d/bin/java", "x");
  EXPECT_EQ(find_java_executable(dir / "six", "bin/java"), std::nullopt);
}

TEST(FindJavaExecutableTest, OnlyRegularFilesMatchComponentByComponent) {
  TempDir dir;
  stdfs::create_directories(dir / "rt/x/bin/java");  // a directory
  write_file(dir / "rt/y/sbin/java", "x");           // "sbin" is not "bin"
  write_file(dir / "rt/y/BIN/java", "x");            // case counts
  write_file(dir / "target", "x");
  stdfs::create_directories(dir / "rt/z/bin");
  stdfs::create_symlink(dir / "target", dir / "rt/z/bin/java");  // a link, not followed
  stdfs::create_directories(dir / "elsewhere/bin");
  write_file(dir / "elsewhere/bin/java", "x");
  stdfs::create_directory_symlink(dir / "elsewhere", dir / "rt/linked");  // never entered
  EXPECT_EQ(find_java_executable(dir / "rt", "bin/java"), std::nullopt);
  write_file(dir / "rt/w/bin/java", "x");
  EXPECT_EQ(find_java_executable(dir / "rt", "bin\\java"), dir / "rt/w/bin/java");
}

TEST(FindJavaExecutableTest, MissingRuntimeIsNothingAndRequireNamesIt) {
  TempDir dir;
  EXPECT_EQ(find_java_executable(dir / "absent", "bin/java"), std::nullopt);
  const auto missing = require_java_executable(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), LauncherError::java_archive("java executable отсутствует в архиве"));
  EXPECT_EQ(*require_java_executable("/x/bin/java"), "/x/bin/java");
}

}  // namespace
}  // namespace velk
