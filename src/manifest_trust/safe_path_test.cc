#include "manifest_trust/safe_path.h"

#include <gtest/gtest.h>

#include "manifest_trust/platform.h"

namespace velk {
namespace {

TEST(SafeRelativePathTest, Accepted) {
  for (const char* path : {"mods/a.jar", "config/sub dir/x.toml", "a..b/c", ".hidden/file", "1:x",
                           "mods/a.jar:x", "моды/файл.jar", "a", "...", "a/b/c/d"}) {
    const auto result = safe_relative_path(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(*result, path);
  }
}

TEST(SafeRelativePathTest, RejectedWithTheWholeText) {
  const std::string cases[] = {
      "",     "/abs",        "mods/", "mods//a.jar",          "./a", "a/./b", "a/../b", "..", "C:x",
      "c:/x", "mods\\a.jar", "z:",    std::string("a\0b", 3), "a/.", "../a"};
  for (const std::string& path : cases) {
    const auto result = safe_relative_path(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), LauncherError::unsafe_path(path));
  }
}

TEST(PlatformTest, RunningPlatformIsThisBuild) {
  const Platform running = current_platform();
#if defined(_WIN32)
  EXPECT_EQ(running.os, "windows");
#else
  EXPECT_EQ(running.os, "linux");
#endif
  EXPECT_EQ(running.arch, "x86_64");
}

TEST(PlatformTest, AppliesToPlatform) {
  const std::string os = current_platform().os;
  using List = std::vector<Platform>;
  struct Case {
    std::optional<List> list;
    bool applies;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {List{}, false},
      {List{{os, "any"}}, true},
      {List{{"any", "x86_64"}}, true},
      {List{{os, "aarch64"}}, false},
      {List{{"other", "any"}, {"any", "any"}}, true},
      {List{{"Any", "any"}}, false},
      {List{{os, "X86_64"}}, false},
      {List{{os + " ", "any"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(applies_to_platform(c.list), c.applies);
  EXPECT_TRUE(supports_current_platform({{"other", "x86_64"}, {os, "x86_64"}}));
  EXPECT_FALSE(supports_current_platform({}));
}

}  // namespace
}  // namespace velk
