// The Java runtime's writers on a volume that fills: the archive download into the cache and
// both unpack branches. Each must fail with the cause, leave nothing half-written where a
// later run would take it as whole, and succeed once the volume has room.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

#include "java/java_test_support.h"
#include "testing/small_volume.h"
#include "testing/unprivileged_file_access.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::file_entry;
using testing::read_file;
using testing::TestEntry;

// Bytes gzip cannot shrink: an archive of them is as large as its content.
std::string random_bytes(size_t size) {
  std::mt19937 generator(46);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Bytes that shrink to almost nothing in an archive but fill the disk when unpacked; no zero
// among them, so a stretch padded with zeros shows.
std::string compressible_bytes(size_t size) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i) bytes += "modules " + std::to_string(i % 1000) + "\n";
  bytes.resize(size);
  return bytes;
}

struct FullDiskCase {
  std::string name;
  std::string kind;
  size_t volume_bytes;
  std::vector<TestEntry> entries;
  LauncherError error;
  bool as_a_player = false;  // file access without root's right to change every folder
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.name;
}

class JavaFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(JavaFullDiskTest, FailsWithTheCauseKeepsNothingHalfWrittenAndConvergesWithRoom) {
  const FullDiskCase& c = GetParam();
  // Before the fixture: its pool's threads must see the volume.
  testing::SmallVolume volume(c.volume_bytes);
  if (!volume.mounted()) GTEST_SKIP() << "no small file system: " << volume.why_not();
  // Before the fixture, too: its pool's threads take this thread's file access. The fixture's
  // own files are the player's then, in the volume's root, which is open to everyone.
  std::optional<testing::TempFolderOverride> player_temp;
  std::optional<testing::UnprivilegedFileAccess> player;
  if (c.as_a_player) {
    player_temp.emplace(volume / "");
    player.emplace();
  }
  testing::JavaFixture f;
  f.data = volume / "data";
  f.add_archive(c.entries, c.kind);

  const auto full = f.prepare();
  ASSERT_FALSE(full) << "answered " << *full << " on a full disk";
  EXPECT_EQ(full.error(), c.error);
  EXPECT_FALSE(stdfs::exists(f.runtime_dir())) << "no runtime stands after a failed unpack";
  EXPECT_FALSE(stdfs::exists(f.runtimes() + "/.jdk-17.extracting")) << "a failed unpack's folder is removed";
  if (stdfs::exists(f.archive_path())) {
    EXPECT_EQ(read_file(f.archive_path()), f.archive_bytes) << "an archive is whole or absent";
  }
  if (stdfs::exists(f.partial_path())) {
    const std::string partial = read_file(f.partial_path());
    EXPECT_EQ(partial, f.archive_bytes.substr(0, partial.size())) << "the partial file is resumable";
  }

  ASSERT_TRUE(volume.grow(64 * 1024 * 1024));
  const auto java = f.prepare();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, f.runtime_dir() + "/bin/java");
  for (const TestEntry& entry : c.entries) {
    if (entry.type == TestEntry::File) {
      EXPECT_EQ(read_file(f.runtime_dir() + "/" + entry.name), entry.content) << entry.name;
    }
  }
  EXPECT_FALSE(stdfs::exists(f.runtimes() + "/.jdk-17.extracting"));
}

const LauncherError kDiskFull = LauncherError::filesystem("No space left on device (os error 28)");

INSTANTIATE_TEST_SUITE_P(
    Writers, JavaFullDiskTest,
    ::testing::Values(
        FullDiskCase{
            "ArchiveDownload",
            "tar.gz",
            256 * 1024,
            {file_entry("bin/java", "#!/bin/sh\n", 0755), file_entry("lib/modules", random_bytes(600000))},
            kDiskFull},
        FullDiskCase{"TarGzUnpack",
                     "tar.gz",
                     1024 * 1024,
                     {file_entry("bin/java", "#!/bin/sh\n", 0755),
                      file_entry("lib/modules", compressible_bytes(3 * 1024 * 1024))},
                     LauncherError::java_archive("Write failed: No space left on device (os error 28)")},
        FullDiskCase{"ZipUnpack",
                     "zip",
                     1024 * 1024,
                     {file_entry("bin/java", "#!/bin/sh\n", 0755),
                      file_entry("lib/modules", compressible_bytes(3 * 1024 * 1024))},
                     kDiskFull},
        // A folder the archive makes read-only gets its mode when the unpack
        // ends, failed or not: what was unpacked must still be removed.
        FullDiskCase{"TarGzUnpackWithAReadOnlyFolder",
                     "tar.gz",
                     1024 * 1024,
                     {{"lib/security/", {}, TestEntry::Directory, 0555},
                      file_entry("lib/security/default.policy", "policy\n"),
                      file_entry("bin/java", "#!/bin/sh\n", 0755),
                      file_entry("lib/modules", compressible_bytes(3 * 1024 * 1024))},
                     LauncherError::java_archive("Write failed: No space left on device (os error 28)"),
                     true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velk
