// The profile synchronisation's writers on a volume that fills: the downloads into the object
// cache and the commit's copies into the profile. Each must fail with the cause, leave nothing
// half-written where a later run would take it as whole, and succeed once the volume has room.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

#include "downloader/fs_ops.h"
#include "downloader/object_cache.h"
#include "downloader/sync_test_support.h"
#include "testing/small_volume.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::sha256_of;
using testing::SyncFixture;

struct FullDiskCase {
  std::string name;
  bool objects_on_volume;  // else only the profile is; the objects are copied across
  std::optional<std::string> old_content;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.name;
}

class SyncFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(SyncFullDiskTest, FailsWithTheCauseKeepsNothingHalfWrittenAndConvergesWithRoom) {
  const FullDiskCase& c = GetParam();
  // Before the fixture: its pool's threads must see the volume.
  testing::SmallVolume volume(256 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no small file system: " << volume.why_not();
  SyncFixture f;
  f.profile_dir = volume / "profile";
  if (c.objects_on_volume) f.objects_dir = volume / "cache/objects";
  std::mt19937 generator(46);
  std::string content(600000, '\0');
  for (char& byte : content) byte = static_cast<char>(generator());
  f.add_file("mods/big.jar", content);
  if (c.old_content) testing::write_file(f.at("mods/big.jar"), *c.old_content);
  const std::string object = object_path(f.objects(), sha256_of(content));

  const Status full = f.sync();
  ASSERT_FALSE(full) << "succeeded on a full disk";
  EXPECT_EQ(full.error(), LauncherError::filesystem("No space left on device (os error 28)"));
  if (c.old_content) {
    EXPECT_EQ(read_file(f.at("mods/big.jar")), *c.old_content) << "the old file is put back";
  } else {
    EXPECT_FALSE(stdfs::exists(f.at("mods/big.jar")));
  }
  EXPECT_FALSE(stdfs::exists(f.at(std::string("mods/big.jar") + fs::kCopySuffix)));
  if (stdfs::exists(object)) {
    EXPECT_EQ(read_file(object), content) << "an object is whole or absent";
  }
  if (stdfs::exists(object + ".part")) {
    const std::string partial = read_file(object + ".part");
    EXPECT_EQ(partial, content.substr(0, partial.size())) << "the partial file is resumable";
  }

  ASSERT_TRUE(volume.grow(64 * 1024 * 1024));
  const Status synced = f.sync();
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(read_file(f.at("mods/big.jar")), content);
}

INSTANTIATE_TEST_SUITE_P(Writers, SyncFullDiskTest,
                         ::testing::Values(FullDiskCase{"ObjectDownload", true, std::nullopt},
                                           FullDiskCase{"CommitCopyOverAnOldFile", false, "old version"},
                                           FullDiskCase{"CommitCopyOfANewFile", false, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velk
