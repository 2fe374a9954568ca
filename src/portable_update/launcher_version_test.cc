#include "portable_update/launcher_version.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(ParseLauncherVersion, ReadsThreeNumbersBeforeTheFirstDash) {
  struct Case {
    const char* text;
    std::optional<LauncherVersion> expected;
  };
  const Case cases[] = {
      {"0.7.0", LauncherVersion{0, 7, 0}},
      {"+0.+7.+0", LauncherVersion{0, 7, 0}},
      {"00.07.00", LauncherVersion{0, 7, 0}},
      {"0.6.3-beta", LauncherVersion{0, 6, 3}},
      {"1.2.3-rc-1", LauncherVersion{1, 2, 3}},
      {"18446744073709551615.0.1", LauncherVersion{UINT64_MAX, 0, 1}},
      {"18446744073709551616.0.1", std::nullopt},
      {"0.7", std::nullopt},
      {"0.7.0.1", std::nullopt},
      {"0.7.0a", std::nullopt},
      {"0.7.0 ", std::nullopt},
      {" 0.7.0", std::nullopt},
      {"0.7.0+1", std::nullopt},
      {"1.2.3+build", std::nullopt},
      {"0..7", std::nullopt},
      {"0.+.7", std::nullopt},
      {"0.++7.0", std::nullopt},
      {"-0.7.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_launcher_version(c.text), c.expected) << c.text;
}

TEST(IsNewerLauncherVersion, ComparesNumbersAgainstTheRunningVersion) {
  struct Case {
    const char* text;
    bool newer;
  };
  const Case cases[] = {
      {"0.6.4", true},       {"0.7.0", true},   {"1.0.0", true},  {"0.6.10", true}, {"0.6.3", false},
      {"0.6.3-beta", false}, {"0.5.99", false}, {"0.6.2", false}, {"0.7", false},   {"garbage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_newer_launcher_version(c.text, "0.6.3"), c.newer) << c.text;
  EXPECT_FALSE(is_newer_launcher_version("9.9.9", "not-a-version"));
}

}  // namespace
}  // namespace velk
