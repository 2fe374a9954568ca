#include "minecraft/natives.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A ZIP with the entries exactly as listed: duplicates and hostile names included. A
// name ending in "/" or "\" is stored as a directory.
void write_zip_in_order(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK) << archive_error_string(zip);
  for (const auto& [name, bytes] : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, name.c_str());
    const bool directory = name.back() == '/' || name.back() == '\\';
    archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, directory ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    ASSERT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << archive_error_string(zip);
    if (!bytes.empty()) archive_write_data(zip, bytes.data(), bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

// Every regular file below `root`, as "relative path=content".
std::vector<std::string> files_below(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.push_back(std::filesystem::relative(entry.path(), root).string() + "=" + read_file(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

TEST(NativeEntryName, KeepsSafeFilesOnlyUnderTheWindowsRules) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"liblwjgl.so", "liblwjgl.so"},
      {"linux/x64/liblwjgl.so", "linux/x64/liblwjgl.so"},
      {"./a/./b.so", "a/b.so"},
      {"a\\..\\b.so", "b.so"},  // "\" separates on every platform
      {"a/../b.so", "b.so"},
      {"../x.so", std::nullopt},
      {"a/../../x.so", std::nullopt},
      {"..\\x.so", std::nullopt},
      {"/abs.so", std::nullopt},
      {"\\abs.so", std::nullopt},
      {"C:x.so", std::nullopt},
      {"C:\\x.so", std::nullopt},
      {"\\\\server\\share\\x.so", std::nullopt},
      {std::string("a\0b.so", 6), std::nullopt},
      {"META-INF/MANIFEST.MF", std::nullopt},
      {"META-INF\\x.so", std::nullopt},
      {"x/../META-INF/y.so", std::nullopt},
      {"META-INFO/x.so", "META-INFO/x.so"},  // only the whole component counts
      {"meta-inf/x.so", "meta-inf/x.so"},    // exact case
      {"lib/", std::nullopt},
      {"lib\\", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& [stored, expected] : cases) EXPECT_EQ(native_entry_name(stored), expected) << stored;
}

TEST(UnpackNatives, UnpacksOnlySafeFilesAndLaterDuplicatesWin) {
  TempDir dir;
  const std::string jar = dir / "natives.jar";
  write_zip_in_order(jar, {{"META-INF/", ""},
                           {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
                           {"liblwjgl.so", "first"},
                           {"linux/", ""},
                           {"linux/x64/libglfw.so", "glfw"},
                           {"../x.so", "escaped"},
                           {"/abs.so", "absolute"},
                           {"a\\..\\b.so", "b"},
                           {"liblwjgl.so", "second"}});
  const std::string natives = dir / "natives/3";
  // The hostile names went into the archive as they are.
  const std::string stored = read_file(jar);
  for (const char* name : {"../x.so", "/abs.so", "a\\..\\b.so"})
    ASSERT_NE(stored.find(name), std::string::npos) << name;

  ASSERT_TRUE(unpack_natives(jar, natives));

  EXPECT_EQ(files_below(natives),
            (std::vector<std::string>{"b.so=b", "liblwjgl.so=second", "linux/x64/libglfw.so=glfw"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "natives/x.so"));
  EXPECT_FALSE(std::filesystem::exists("/abs.so"));
}

TEST(UnpackNatives, AgainReplacesFilesByRenameAndLeavesStaleOnes) {
  TempDir dir;
  const std::string natives = dir / "natives";
  const std::string old_jar = dir / "old.jar";
  const std::string new_jar = dir / "new.jar";
  write_zip_in_order(old_jar, {{"libold.so", "stale"}, {"libgl.so", "old"}});
  write_zip_in_order(new_jar, {{"libgl.so", "new"}});
  ASSERT_TRUE(unpack_natives(old_jar, natives));
  // A second name for the old file stands for a running game that has it mapped: a
  // replacement by rename leaves its bytes alone, truncation would not.
  std::filesystem::create_hard_link(dir / "natives/libgl.so", dir / "mapped.so");

  ASSERT_TRUE(unpack_natives(new_jar, natives));
  ASSERT_TRUE(unpack_natives(new_jar, natives));

  EXPECT_EQ(files_below(natives), (std::vector<std::string>{"libgl.so=new", "libold.so=stale"}));
  EXPECT_EQ(read_file(dir / "mapped.so"), "old");
}

TEST(UnpackNatives, TellsAMissingJarFromOneThatIsNoZip) {
  TempDir dir;
  const auto missing = unpack_natives(dir / "missing.jar", dir / "natives");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Filesystem);

  write_file(dir / "broken.jar", "this is not a zip archive at all, just text");
  const auto broken = unpack_natives(dir / "broken.jar", dir / "natives");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Minecraft);
  EXPECT_FALSE(broken.error().detail.empty());
}

}  // namespace
}  // namespace velk
