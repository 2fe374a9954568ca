#include "java/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "java/java_test_support.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::dir_entry;
using testing::file_entry;
using testing::hardlink_entry;
using testing::read_file;
using testing::special_entry;
using testing::symlink_entry;
using testing::TempDir;
using testing::TestEntry;
using testing::tree_of;
using testing::write_file;

// An archive at <dir>/work/archive and its destination <dir>/work/dest: whatever leaves
// the destination lands in <dir>/work or <dir>, where tree_of sees it.
struct Extraction {
  TempDir dir;
  std::string work() const { return dir / "work"; }
  std::string archive() const { return dir / "work/archive"; }
  std::string dest() const { return dir / "work/dest"; }

  Status run(const std::vector<TestEntry>& entries, const std::string& kind) {
    stdfs::create_directories(dest());
    testing::write_test_archive(archive(), kind == "zip", entries);
    return extract_runtime_archive(archive(), dest(), kind);
  }
  // Everything but the archive and the destination's own content.
  std::vector<std::string> outside() const {
    std::vector<std::string> found;
    for (const std::string& path : tree_of(dir.path()))
      if (path != "work" && path != "work/archive" && path != "work/dest" && path.rfind("work/dest/", 0) != 0)
        found.push_back(path);
    return found;
  }
};

mode_t mode_of(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

struct HostileCase {
  std::string kind;
  std::vector<TestEntry> entries;
  LauncherError error;
};

class HostileArchiveTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedAndWritesNothingOutside) {
  const HostileCase& c = GetParam();
  Extraction x;
  std::vector<TestEntry> entries = {file_entry("first.txt", "kept")};
  entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  const Status status = x.run(entries, c.kind);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), c.error);
  EXPECT_EQ(x.outside(), std::vector<std::string>{});
  EXPECT_EQ(tree_of(x.dest()), std::vector<std::string>{"first.txt"}) << "nothing of the refused entry";
  EXPECT_EQ(read_file(x.dest() + "/first.txt"), "kept") << "earlier entries stay written";
}

const LauncherError kLinks = LauncherError::java_archive("Ссылки в runtime-архиве запрещены");

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchiveTest,
    ::testing::Values(
        HostileCase{"zip", {file_entry("../evil", "x")}, LauncherError::java_archive("../evil")},
        HostileCase{"zip", {file_entry("/abs", "x")}, LauncherError::java_archive("/abs")},
        // Reported as stored, though libarchive hands such names over with "\\" turned into "/".
        HostileCase{"zip", {file_entry("C:\\x", "x")}, LauncherError::java_archive("C:\\x")},
        HostileCase{"zip", {file_entry("C:x", "x")}, LauncherError::java_archive("C:x")},
        HostileCase{"zip",
                    {file_entry("\\\\server\\share\\x", "x")},
                    LauncherError::java_archive("\\\\server\\share\\x")},
        HostileCase{"zip", {file_entry("a/../../b", "x")}, LauncherError::java_archive("a/../../b")},
        HostileCase{"zip", {file_entry("a\\..\\..\\zz", "x")}, LauncherError::java_archive("a\\..\\..\\zz")},
        HostileCase{"zip", {dir_entry("../up/")}, LauncherError::java_archive("../up/")},
        HostileCase{"tar.gz", {symlink_entry("jdk/lib/link", "../../../outside")}, kLinks},
        HostileCase{"tar.gz", {hardlink_entry("jdk/hard", "first.txt")}, kLinks},
        // The link comes first, so the file that would go through it is never reached.
        HostileCase{"tar.gz", {symlink_entry("escape", ".."), file_entry("escape/evil", "x")}, kLinks},
        HostileCase{"tar.gz", {file_entry("C:/x", "x")}, LauncherError::java_archive("C:/x")},
        HostileCase{"tar.gz", {file_entry("C:\\x", "x")}, LauncherError::java_archive("C:\\x")},
        HostileCase{
            "tar.gz", {file_entry("//server/share/x", "x")}, LauncherError::java_archive("//server/share/x")},
        HostileCase{"tar.gz", {file_entry("../evil", "x")}, LauncherError::java_archive("../evil")},
        HostileCase{
            "tar.gz", {file_entry("jdk/../../evil", "x")}, LauncherError::java_archive("jdk/../../evil")},
        HostileCase{"tar.gz", {file_entry("jdk/a/../b", "x")}, LauncherError::java_archive("jdk/a/../b")},
        // A runtime holds files and folders only.
        HostileCase{"tar.gz",
                    {special_entry("jdk/null", TestEntry::CharDevice)},
                    LauncherError::java_archive("jdk/null")},
        HostileCase{"tar.gz",
                    {special_entry("jdk/disk", TestEntry::BlockDevice)},
                    LauncherError::java_archive("jdk/disk")},
        HostileCase{
            "tar.gz", {special_entry("jdk/pipe", TestEntry::Fifo)}, LauncherError::java_archive("jdk/pipe")},
        HostileCase{"tar.gz",
                    {special_entry("/jdk/pipe", TestEntry::Fifo)},
                    LauncherError::java_archive("/jdk/pipe")}));

TEST(ExtractZipTest, WritesFilesAndDirectoriesWithOnlyTheExecuteBitsOfTheMode) {
  Extraction x;
  ASSERT_TRUE(x.run({dir_entry("jdk/"), dir_entry("jdk/empty/"), file_entry("jdk/bin/java", "ELF", 0755),
                     file_entry("jdk/private", "p", 0600), file_entry("jdk/suid", "s", 04744),
                     file_entry("a/../b", "resolved"), symlink_entry("jdk/link", "../../outside")},
                    "zip"));
  EXPECT_EQ(tree_of(x.dest()), (std::vector<std::string>{"b", "jdk", "jdk/bin", "jdk/bin/java", "jdk/empty",
                                                         "jdk/link", "jdk/private", "jdk/suid"}));
  EXPECT_EQ(read_file(x.dest() + "/jdk/bin/java"), "ELF");
  EXPECT_EQ(read_file(x.dest() + "/b"), "resolved");
  EXPECT_EQ(mode_of(x.dest() + "/jdk/bin/java") & 07777, 0755u);
  EXPECT_EQ(mode_of(x.dest() + "/jdk/private") & 07777, 0644u);
  EXPECT_EQ(mode_of(x.dest() + "/jdk/suid") & 07777, 0755u);
  // A stored link becomes a plain file holding the link text.
  EXPECT_TRUE(S_ISREG(mode_of(x.dest() + "/jdk/link")));
  EXPECT_EQ(read_file(x.dest() + "/jdk/link"), "../../outside");
  EXPECT_EQ(x.outside(), std::vector<std::string>{});
}

TEST(ExtractZipTest, ReplacesTheContentOfAnExistingFile) {
  Extraction x;
  write_file(x.dest() + "/jdk/release", "an older and much longer content");
  ASSERT_TRUE(x.run({file_entry("jdk/release", "17")}, "zip"));
  EXPECT_EQ(read_file(x.dest() + "/jdk/release"), "17");
}

TEST(ExtractTarTest, WritesUnderTheDestinationKeepingPermissionBitsOnly) {
  Extraction x;
  ASSERT_TRUE(x.run({dir_entry("./"), dir_entry("./jdk/"), file_entry("./jdk/bin/java", "ELF", 0755),
                     file_entry("/rooted/file", "r"), file_entry("jdk/suid", "s", 06755),
                     file_entry("jdk/plain", "p", 0644)},
                    "tar.gz"));
  EXPECT_EQ(tree_of(x.dest()), (std::vector<std::string>{"jdk", "jdk/bin", "jdk/bin/java", "jdk/plain",
                                                         "jdk/suid", "rooted", "rooted/file"}));
  EXPECT_EQ(read_file(x.dest() + "/jdk/bin/java"), "ELF");
  EXPECT_EQ(read_file(x.dest() + "/rooted/file"), "r") << "a leading / is dropped";
  EXPECT_NE(mode_of(x.dest() + "/jdk/bin/java") & S_IXUSR, 0u);
  EXPECT_EQ(mode_of(x.dest() + "/jdk/suid") & (S_ISUID | S_ISGID), 0u);
  EXPECT_NE(mode_of(x.dest() + "/jdk/suid") & S_IXUSR, 0u);
  EXPECT_EQ(mode_of(x.dest() + "/jdk/plain") & 0111, 0u);
  EXPECT_EQ(x.outside(), std::vector<std::string>{});
}

TEST(ExtractTest, FailuresCarryTheirVariant) {
  Extraction x;
  stdfs::create_directories(x.dest());
  const Status missing = extract_runtime_archive(x.dir / "none.zip", x.dest(), "zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), LauncherError::filesystem("No such file or directory (os error 2)"));

  write_file(x.archive(), std::string(4096, 'j'));
  for (const std::string kind : {"zip", "tar.gz"}) {
    const Status garbage = extract_runtime_archive(x.archive(), x.dest(), kind);
    ASSERT_FALSE(garbage) << kind;
    EXPECT_EQ(garbage.error().kind, ErrorKind::JavaArchive) << kind;
    EXPECT_FALSE(garbage.error().detail.empty()) << kind;
  }
}

TEST(ExtractTest, ATarMustComeThroughExactlyOneGzipDecoder) {
  struct Case {
    int gzip_layers;
    std::string kind;
  };
  for (const Case& c : {Case{0, "tar.gz"}, Case{0, "tar"}, Case{0, ""}, Case{2, "tar.gz"}}) {
    SCOPED_TRACE(std::to_string(c.gzip_layers) + " gzip layers, kind \"" + c.kind + "\"");
    Extraction x;
    stdfs::create_directories(x.dest());
    testing::write_test_archive(x.archive(), false, testing::small_runtime(), c.gzip_layers);
    const Status status = extract_runtime_archive(x.archive(), x.dest(), c.kind);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), LauncherError::java_archive("not a gzip-compressed tar archive"));
    EXPECT_TRUE(stdfs::is_empty(x.dest()));
  }
  Extraction x;
  ASSERT_TRUE(x.run(testing::small_runtime(), "tar.gz")) << "one gzip layer is a tar.gz";
  EXPECT_EQ(read_file(x.dest() + "/release"), "JAVA_VERSION=\"17\"\n");
}

TEST(ExtractTest, ZipKindIsMatchedExactly) {
  Extraction x;
  // A ZIP handed over as "ZIP" is read as tar.gz, and fails as one.
  const Status status = x.run({file_entry("bin/java", "x")}, "zip");
  ASSERT_TRUE(status);
  const Status upper = extract_runtime_archive(x.archive(), x.dest(), "ZIP");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().kind, ErrorKind::JavaArchive);
}

TEST(ExtractTest, ACutTarGzFailsAsAnArchiveError) {
  Extraction x;
  stdfs::create_directories(x.dest());
  testing::write_test_archive(
      x.archive(), false,
      {file_entry("jdk/big", testing::sha256_of("a") + std::string(200000, 'q') + testing::sha256_of("b"))});
  const std::string whole = read_file(x.archive());
  write_file(x.archive(), whole.substr(0, whole.size() / 2));
  const Status status = extract_runtime_archive(x.archive(), x.dest(), "tar.gz");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::JavaArchive);
}

TEST(ExtractTest, AFileWhereADirectoryMustGoFailsByFormat) {
  // ZIP writes are the launcher's own (Filesystem); tar writes are libarchive's (JavaArchive).
  for (const std::string kind : {"zip", "tar.gz"}) {
    Extraction x;
    const Status status = x.run({file_entry("a", "file"), file_entry("a/b", "below a file")}, kind);
    ASSERT_FALSE(status) << kind;
    EXPECT_EQ(status.error().kind, kind == "zip" ? ErrorKind::Filesystem : ErrorKind::JavaArchive) << kind;
    EXPECT_EQ(read_file(x.dest() + "/a"), "file");
  }
}

}  // namespace
}  // namespace velk
