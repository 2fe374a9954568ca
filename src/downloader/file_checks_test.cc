#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "downloader/blocking_pool.h"
#include "downloader/file_digest.h"
#include "downloader/link_check.h"
#include "downloader/path_match.h"
#include "downloader/random_uuid.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(Sha256FileTest, KnownDigests) {
  TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  // Larger than one read chunk, so the digest spans several reads.
  write_file(dir / "big", std::string(3 * (1 << 20) + 17, 'x'));
  EXPECT_EQ(*sha256_file(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*sha256_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*sha256_file(dir / "big"), "6f82050b9ee115847382cbdec71f9269e2f842af979d1af5de548c572436c5de")
      << "recompute with: head -c 3145745 /dev/zero | tr '\\0' x | sha256sum";
  const auto missing = sha256_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), LauncherError::filesystem("No such file or directory (os error 2)"));
  EXPECT_TRUE(digest_matches("ba7816bf", "BA7816BF"));
  EXPECT_FALSE(digest_matches("ba7816bf", "ba7816bf0"));
}

TEST(PathMatchTest, ComponentWise) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"mods/a.jar", "mods/a.jar", true},    {"mods\\a.jar", "mods/a.jar", true},
      {"mods//a.jar/", "mods/a.jar", true},  {"mods/A.jar", "mods/a.jar", false},
      {"mods/a.jar", "mods/a.jar/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  EXPECT_TRUE(path_lies_under("config/x/y.txt", "config"));
  EXPECT_TRUE(path_lies_under("config/x/y.txt", "config\\x"));
  EXPECT_TRUE(path_lies_under("config/x", "config/x"));
  EXPECT_FALSE(path_lies_under("config/x/y.txt", "conf"));
  EXPECT_FALSE(path_lies_under("config", "config/x"));
}

TEST(LinkCheckTest, RefusesALinkAtAnyComponent) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "profile/real");
  std::filesystem::create_directory_symlink(dir.path() / "profile/real", dir.path() / "profile/mods");
  std::filesystem::create_symlink("/etc/hostname", dir.path() / "profile/real/file.jar");
  std::filesystem::create_directory_symlink(dir.path() / "profile", dir.path() / "linked-profile");
  const std::string profile = dir / "profile";

  EXPECT_EQ(check_no_link_components(profile, "mods/a.jar").error(),
            LauncherError::unsafe_path("mods/a.jar"));
  EXPECT_EQ(check_no_link_components(profile, "mods\\a.jar").error(),
            LauncherError::unsafe_path("mods\\a.jar"));
  EXPECT_EQ(check_no_link_components(profile, "real/file.jar").error(),
            LauncherError::unsafe_path("real/file.jar"));
  EXPECT_TRUE(check_no_link_components(profile, "real/other.jar"));
  EXPECT_TRUE(check_no_link_components(profile, "missing/dir/a.jar"));
  EXPECT_TRUE(check_no_link_components(profile, "."));
  EXPECT_EQ(check_no_link_components(dir / "linked-profile", ".").error(), LauncherError::unsafe_path("."));
  // The base itself is examined only through a "." component.
  EXPECT_TRUE(check_no_link_components(dir / "linked-profile", "real/other.jar"));
}

TEST(BlockingPoolTest, AnswersJobsAndReportsLostOnes) {
  BlockingPool pool(4);
  const Result<int> answer = pool.run([]() -> Result<int> { return 42; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 42);
  const Status lost = pool.run([]() -> Status { throw std::runtime_error("boom"); });
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), LauncherError::filesystem("background task failed"));
}

TEST(BlockingPoolTest, ManyWaitingJobsDoNotStarveEachOther) {
  BlockingPool pool(16);
  std::atomic<int> arrived{0};
  std::vector<std::thread> callers;
  // Each job waits until all eight have started: a pool that ran them one at a time would hang.
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      const Status s = pool.run([&]() -> Status {
        ++arrived;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return {};
      });
      EXPECT_TRUE(s);
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(arrived.load(), 8);
}

TEST(RandomUuidTest, VersionFourTextForm) {
  const std::string a = random_uuid_v4();
  const std::string b = random_uuid_v4();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
  for (char c : a) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
}

}  // namespace
}  // namespace velk
