#include "downloader/locks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

const char kContention[] =
    "Профиль уже обновляется в другом окне лаунчера. Закройте второй лаунчер и попробуйте снова.";

TEST(LockProfileTest, SecondLockInTheSameProcessFailsAtOnce) {
  TempDir dir;
  const std::string path = dir / ".velk-update.lock";
  auto first = lock_profile(path);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(read_file(path), std::to_string(::getpid()));

  const auto started = std::chrono::steady_clock::now();
  auto second = lock_profile(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), LauncherError::filesystem(kContention));
  EXPECT_STREQ(error_class_code(second.error()), "filesystem_locked");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(read_file(path), std::to_string(::getpid())) << "the refused caller must not touch the content";

  first->reset();  // closing releases
  EXPECT_TRUE(lock_profile(path));
}

TEST(LockProfileTest, LeftOverFileIsTakenAndItsLongerContentReplaced) {
  TempDir dir;
  const std::string path = dir / ".velk-update.lock";
  write_file(path, "123456789012345678901234567890\n");
  auto lock = lock_profile(path);
  ASSERT_TRUE(lock);
  EXPECT_EQ(read_file(path), std::to_string(::getpid()));
}

TEST(LockProfileTest, UnopenableFileNamesTheCause) {
  TempDir dir;
  auto lock = lock_profile(dir / "missing-folder/.velk-update.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), LauncherError::filesystem(
                              "Не удалось открыть lock профиля: No such file or directory (os error 2)"));
}

TEST(LockFilesTest, ALinkAtTheLockPathIsRefusedAndItsTargetKept) {
  struct Case {
    const char* name;
    Result<HeldLock> (*lock)(const std::string&);
    const char* refusal;
  };
  const Case cases[] = {
      {"profile", [](const std::string& path) { return lock_profile(path); },
       "Не удалось открыть lock профиля: Too many levels of symbolic links (os error 40)"},
      {"java", [](const std::string& path) { return lock_java_runtime(path); },
       "Не удалось открыть lock Java: Too many levels of symbolic links (os error 40)"},
      {"profile, hard link", [](const std::string& path) { return lock_profile(path); },
       "Не удалось открыть lock профиля: Too many links (os error 31)"},
      {"java, hard link", [](const std::string& path) { return lock_java_runtime(path); },
       "Не удалось открыть lock Java: Too many links (os error 31)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "outside.txt", "the player's file");
    if (std::string_view(c.name).ends_with("hard link"))
      std::filesystem::create_hard_link(dir / "outside.txt", dir / "lock");
    else
      std::filesystem::create_symlink(dir / "outside.txt", dir / "lock");
    auto lock = c.lock(dir / "lock");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), LauncherError::filesystem(c.refusal));
    EXPECT_EQ(read_file(dir / "outside.txt"), "the player's file");
  }
}

TEST(LockJavaRuntimeTest, WaitsForTheHolderToRelease) {
  TempDir dir;
  const std::string path = dir / ".jdk.lock";
  auto holder = lock_java_runtime(path);
  ASSERT_TRUE(holder);
  const auto started = std::chrono::steady_clock::now();
  std::thread releaser([&] {
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1200));
    holder->reset();
  });
  auto waiter = lock_java_runtime(path);
  const auto waited = std::chrono::steady_clock::now() - started;
  releaser.join();
  ASSERT_TRUE(waiter) << waiter.error();
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(LockJavaRuntimeTest, GivesUpWhenHeldTooLong) {
  TempDir dir;
  const std::string path = dir / ".jdk.lock";
  auto holder = lock_java_runtime(path);
  ASSERT_TRUE(holder);
  auto waiter = lock_java_runtime(path, {std::chrono::seconds(1), std::chrono::milliseconds(50)});
  ASSERT_FALSE(waiter);
  EXPECT_EQ(waiter.error(),
            LauncherError::filesystem("Другая копия лаунчера слишком долго подготавливает Java"));
  EXPECT_STREQ(error_class_code(waiter.error()), "filesystem");
}

}  // namespace
}  // namespace velk
