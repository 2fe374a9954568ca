#include "downloader/locks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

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
  const std::string path = dir / "missing-folder/.velk-update.lock";
  auto lock = lock_profile(path);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(),
            LauncherError::filesystem(
                "Не удалось открыть lock профиля: No such file or directory (os error 2), файл " + path));
}

using Lock = Result<HeldLock> (*)(const std::string&);
const Lock kProfile = [](const std::string& path) { return lock_profile(path); };
// Gives up at once when the lock is held.
const Lock kJavaAtOnce = [](const std::string& path) {
  return lock_java_runtime(path, {std::chrono::seconds(0), std::chrono::milliseconds(1)});
};
// One kind of lock and what it answers in a case.
struct LockCase {
  const char* name;
  Lock lock;
  const char* refusal;
};

TEST(LockFilesTest, ASymbolicLinkAtTheLockPathIsRefusedNamingItAndItsTargetKept) {
  const LockCase cases[] = {
      {"profile", kProfile,
       "Не удалось открыть lock профиля: Too many levels of symbolic links (os error 40), файл "},
      {"java", kJavaAtOnce,
       "Не удалось открыть lock Java: Too many levels of symbolic links (os error 40), файл "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "outside.txt", "the player's file");
    std::filesystem::create_symlink(dir / "outside.txt", dir / "lock");
    auto lock = c.lock(dir / "lock");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), LauncherError::filesystem(c.refusal + (dir / "lock")));
    EXPECT_EQ(read_file(dir / "outside.txt"), "the player's file");
  }
}

// A lock file with another name, as a hard-link copy of the folder (cp -al) leaves it.
TEST(LockFilesTest, ALockFileWithOtherNamesIsReplacedOnceItsLockIsTaken) {
  for (const Lock lock : {kProfile, kJavaAtOnce}) {
    TempDir dir;
    const std::string path = dir / "lock", copy = dir / "backup.lock";
    write_file(path, "4242");
    std::filesystem::create_hard_link(path, copy);
    auto held = lock(path);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(read_file(path), std::to_string(::getpid()));
    EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
    EXPECT_EQ(read_file(copy), "4242") << "written through the other name";
    EXPECT_EQ(std::filesystem::hard_link_count(copy), 1u);
    // The new file is the one held.
    EXPECT_FALSE(lock(path));
    held->reset();
    EXPECT_TRUE(lock(path));
  }
}

TEST(LockFilesTest, ALockFileWithOtherNamesThatIsHeldStaysHeldAndUntouched) {
  const LockCase cases[] = {
      {"profile", kProfile, kContention},
      {"java", kJavaAtOnce, "Другая копия лаунчера слишком долго подготавливает Java"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "lock", copy = dir / "backup.lock";
    // Held since before the copy was made.
    auto holder = lock_profile(path);
    ASSERT_TRUE(holder);
    std::filesystem::create_hard_link(path, copy);
    auto second = c.lock(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), LauncherError::filesystem(c.refusal));
    EXPECT_TRUE(std::filesystem::equivalent(path, copy)) << "a held lock file was replaced";
    EXPECT_EQ(read_file(path), std::to_string(::getpid()));
  }
}

// Launchers (processes) that take the Java lock in turn while backups keep giving the lock file
// new names: each replaces a file with other names, and never do two hold the lock at once.
TEST(LockFilesTest, LockFilesGivenNewNamesMeanwhileStillLetOneHolderAtATime) {
  TempDir dir;
  const std::string path = dir / ".jdk.lock";
  struct Counts {
    std::atomic<int> holders, most, taken, stop;
  };
  void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Counts& counts = *new (shared) Counts{};
  const auto child = [](const std::function<void()>& run) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      run();
      ::_exit(0);
    }
    return pid;
  };
  const pid_t backups = child([&] {
    for (long n = 0; !counts.stop; ++n) {
      const std::string copy = dir / ("backup-" + std::to_string(n % 4) + ".lock");
      ::unlink(copy.c_str());
      ::link(path.c_str(), copy.c_str());
      ::usleep(50);
    }
  });
  std::vector<pid_t> launchers;
  for (int l = 0; l < 6; ++l)
    launchers.push_back(child([&] {
      for (int i = 0; i < 500; ++i) {
        auto held = lock_java_runtime(path, {std::chrono::seconds(60), std::chrono::milliseconds(1)});
        if (!held) continue;
        const int now = ++counts.holders;
        for (int seen = counts.most; now > seen && !counts.most.compare_exchange_weak(seen, now);) {
        }
        ++counts.taken;
        ::usleep(200);  // a while for another launcher to try
        --counts.holders;
      }
    }));
  for (const pid_t pid : launchers) ::waitpid(pid, nullptr, 0);
  counts.stop = 1;
  ::waitpid(backups, nullptr, 0);
  EXPECT_EQ(counts.taken, 6 * 500);
  EXPECT_EQ(counts.most, 1) << "two launchers held the lock at once";
  ::munmap(shared, sizeof(Counts));
}

// How many open files of this process the path names.
int opens_of(const std::string& path) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code failed;
    if (std::filesystem::read_symlink(fd.path(), failed) == path) ++count;
  }
  return count;
}

TEST(LockJavaRuntimeTest, TakesTheFileAtThePathWhenItWasReplacedWhileWaiting) {
  TempDir dir;
  const std::string path = dir / ".jdk.lock";
  auto holder = lock_java_runtime(path);
  ASSERT_TRUE(holder);
  Result<HeldLock> waiter = unexpected(LauncherError::filesystem("not run"));
  std::thread waiting([&] { waiter = lock_java_runtime(path); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (opens_of(path) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(opens_of(path), 2) << "the waiter never opened the lock file";
  // Another launcher put a new lock file at the path while both hold the old one open.
  write_file(dir / "new.lock", "");
  std::filesystem::rename(dir / "new.lock", path);
  holder->reset();
  waiting.join();
  ASSERT_TRUE(waiter) << waiter.error();
  EXPECT_EQ(read_file(path), std::to_string(::getpid()));
  struct stat held, named;
  ASSERT_EQ(::fstat(waiter->get(), &held), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino);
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
