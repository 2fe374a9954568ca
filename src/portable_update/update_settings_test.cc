#include "portable_update/update_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace velk
