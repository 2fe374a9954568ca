#include "java/archive_paths.h"

#include <gtest/gtest.h>

#include "java/java_layout.h"

namespace velk {
namespace {

TEST(ZipEnclosedNameTest, ResolvesOrRefuses) {
  const struct {
    std::string stored;
    std::optional<std::string> name;
  } cases[] = {
      {"jdk/bin/java", "jdk/bin/java"},
      {"jdk/", "jdk"},
      {"a/../b", "b"},
      {"./a/./b", "a/b"},
      {"a\\b", "a/b"},
      {"a/b/../../c", "c"},
      {"a/..", ""},
      {"C", "C"},
      {"../evil", std::nullopt},
      {"a/../../b", std::nullopt},
      {"a\\..\\..\\b", std::nullopt},
      {"/abs", std::nullopt},
      {"\\abs", std::nullopt},
      {"C:x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"z:/x", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zip_enclosed_name(c.stored), c.name) << c.stored;
}

TEST(TarPathTest, AbsoluteMeansADriveWithARootOrAShare) {
  const struct {
    std::string path;
    bool absolute;
  } cases[] = {
      {"C:/x", true},           {"c:\\x", true}, {"\\\\server\\share\\x", true},
      {"//server/share", true}, {"/x", false},   {"C:x", false},
      {"jdk/C:/x", false},      {"1:/x", false}, {"\\x", false},
      {"jdk/bin/java", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_absolute_archive_path(c.path), c.absolute) << c.path;
}

TEST(TarPathTest, ParentComponentsAndTheRelativeForm) {
  EXPECT_TRUE(has_parent_component("../x"));
  EXPECT_TRUE(has_parent_component("jdk/../x"));
  EXPECT_TRUE(has_parent_component("jdk\\..\\x"));
  EXPECT_TRUE(has_parent_component("jdk/.."));
  EXPECT_FALSE(has_parent_component("jdk/..x/x.."));

  EXPECT_EQ(tar_relative_path("/jdk/bin/java"), "jdk/bin/java");
  EXPECT_EQ(tar_relative_path("///./jdk//./bin/"), "jdk/bin");
  EXPECT_EQ(tar_relative_path("./"), "");
  EXPECT_EQ(tar_relative_path("jdk/.hidden"), "jdk/.hidden");
}

TEST(RuntimeRefTest, TwelveBytesOnACharacterBoundary) {
  EXPECT_EQ(runtime_ref("0123456789abcdef0123"), "0123456789ab");
  EXPECT_EQ(runtime_ref("0123456789ab"), "0123456789ab");
  EXPECT_EQ(runtime_ref("0123456789a"), "invalid-hash");
  EXPECT_EQ(runtime_ref(""), "invalid-hash");
  // Six two-byte letters end exactly at byte 12; a cut through "ж" at bytes 11-12 is refused.
  EXPECT_EQ(runtime_ref("жжжжжжж"), "жжжжжж");
  EXPECT_EQ(runtime_ref("0123456789aжb"), "invalid-hash");
}

TEST(RuntimeLayoutTest, NamesEveryPathFromTheIdAndDigest) {
  JavaDownload download;
  download.id = "jdk-17";
  download.sha256 = "ABCdef";
  download.archive = "zip";
  RuntimeLayout layout = runtime_layout(download, "/r", "/c");
  EXPECT_EQ(layout.runtime_dir, "/r/jdk-17");
  EXPECT_EQ(layout.lock_file, "/r/.jdk-17.lock");
  EXPECT_EQ(layout.extracting_dir, "/r/.jdk-17.extracting");
  EXPECT_EQ(layout.archive, "/c/ABCdef.zip");
  EXPECT_EQ(layout.partial, "/c/ABCdef.zip.part");
  for (const std::string kind : {"ZIP", "tar.gz", "tgz", ""}) {
    download.archive = kind;
    EXPECT_EQ(runtime_layout(download, "/r", "/c").archive, "/c/ABCdef.tar.gz") << kind;
  }
}

TEST(SelectJavaDownloadTest, FirstExactMatchOnly) {
  const auto entry = [](std::string id, std::string os, std::string arch) {
    JavaDownload download;
    download.id = std::move(id);
    download.platform = {std::move(os), std::move(arch)};
    return download;
  };
  JavaConfig java;
  java.downloads = {entry("any", "any", "any"), entry("arm", "linux", "aarch64"),
                    entry("first", "linux", "x86_64"), entry("second", "linux", "x86_64")};
  const JavaDownload* chosen = select_java_download(java, {"linux", "x86_64"});
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->id, "first");
  EXPECT_EQ(select_java_download(java, {"Linux", "x86_64"}), nullptr);
}

}  // namespace
}  // namespace velk
