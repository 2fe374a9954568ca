#include "portable_update/update_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/run_process.h"
#include "testing/temp_dir.h"
#include "url/url.h"

namespace velk {
namespace {

// The origin's host, as the URL parser writes it, is always trusted, and comes first; the other
// hosts follow as given, each once.
TEST(UpdateSettingsFor, TrustsTheOriginsHostAndTheOthers) {
  struct Case {
    const char* origin;
    std::vector<std::string> others;
    std::vector<std::string> trusted;
  };
  const Case cases[] = {
      {"https://api.example.org", {}, {"api.example.org"}},
      {"https://api.example.org", {"example.org"}, {"api.example.org", "example.org"}},
      {"https://api.example.org", {"example.org", "api.example.org"}, {"api.example.org", "example.org"}},
      {"https://API.Example.org:8443", {"example.org"}, {"api.example.org", "example.org"}},
      {"https://127.0.0.1:47443", {}, {"127.0.0.1"}},
      {"https://[0:0::1]:8443", {}, {"[::1]"}},
      {"https://xn--e1afmkfd.example", {}, {"xn--e1afmkfd.example"}},
  };
  for (const Case& c : cases) {
    const UpdateSettings settings = update_settings_for(c.origin, c.others);
    EXPECT_EQ(settings.trusted_hosts, c.trusted) << c.origin;
    EXPECT_EQ(settings.record_url, std::string(c.origin) + "/updates/portable-linux-x86_64.json");
  }
}

// Whatever this build was configured with, the host its record comes from may serve the update.
TEST(BuildUpdateSettings, TrustTheHostOfTheirOwnRecord) {
  const UpdateSettings& settings = build_update_settings();
  const auto record = url::parse(settings.record_url);
  ASSERT_TRUE(record && record->host) << settings.record_url;
  const auto& hosts = settings.trusted_hosts;
  ASSERT_FALSE(hosts.empty());
  EXPECT_EQ(hosts.front(), *record->host);
  EXPECT_EQ(std::count(hosts.begin(), hosts.end(), *record->host), 1);
}

// An origin that configure takes but the launcher's URL parser reads no host in would make a
// launcher that never finds its record: the build stops instead.
TEST(BuildSettingsTool, RefusesAnOriginWithoutAHostTheParserReads) {
  testing::TempDir dir;
  for (const std::string origin : {"https://1.2.3.4.5", "https://256.0.0.1:8443"}) {
    const std::string out = dir / "build_settings.cc";
    const auto run = testing::run_process(dir / "run", VELK_BUILD_SETTINGS, {out, origin, "example.org"});
    EXPECT_EQ(run.exit_code, 1) << origin;
    EXPECT_EQ(run.err, "velk_build_settings: the launcher's URL parser reads no host in VELK_API_ORIGIN " +
                           origin + "\n");
    EXPECT_FALSE(std::filesystem::exists(out)) << origin;
  }
  const auto good = testing::run_process(dir / "run", VELK_BUILD_SETTINGS,
                                         {dir / "good.cc", "https://127.0.0.1:44443", "example.org"});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "good.cc"));
}

}  // namespace
}  // namespace velk
