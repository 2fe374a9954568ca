#include "minecraft/mirror.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(MirrorCandidates, OfficialHostsGoThroughTheMirrorFirst) {
  const std::vector<std::string> hosts = {"libraries.game.test", "meta.game.test"};
  const std::string mirror = "https://api.velk.test/api/v1/mirror?url=";
  struct Case {
    const char* api_base;
    const char* url;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"https://api.velk.test",
       "https://libraries.game.test/org/a b.jar",
       {mirror + "https%3A%2F%2Flibraries.game.test%2Forg%2Fa+b.jar",
        "https://libraries.game.test/org/a b.jar"}},
      // Trailing slashes of the base are all dropped.
      {"https://api.velk.test///",
       "https://meta.game.test/v1/x.json?a=1&b=~",
       {mirror + "https%3A%2F%2Fmeta.game.test%2Fv1%2Fx.json%3Fa%3D1%26b%3D%7E",
        "https://meta.game.test/v1/x.json?a=1&b=~"}},
      // The host is compared after the parser lower-cases it; the port does not count.
      {"https://api.velk.test",
       "HTTPS://LIBRARIES.Game.test:8443/x",
       {mirror + "HTTPS%3A%2F%2FLIBRARIES.Game.test%3A8443%2Fx", "HTTPS://LIBRARIES.Game.test:8443/x"}},
      // Only an https URL is mirrored: a plain one must not reach its file that way.
      {"https://api.velk.test", "http://libraries.game.test/x", {"http://libraries.game.test/x"}},
      {"https://api.velk.test", "ftp://libraries.game.test/x", {"ftp://libraries.game.test/x"}},
      {"https://api.velk.test",
       "https://api.velk.test/api/v1/mirror",
       {"https://api.velk.test/api/v1/mirror"}},
      {"https://api.velk.test", "https://libraries.game.test.evil/x", {"https://libraries.game.test.evil/x"}},
      {"https://api.velk.test", "not a url", {"not a url"}},
      {"https://api.velk.test", "mailto:libraries.game.test", {"mailto:libraries.game.test"}},
      // A base that does not parse leaves the URL alone.
      {"", "https://libraries.game.test/x", {"https://libraries.game.test/x"}},
  };
  for (const Case& c : cases) {
    const InstallContext context = new_install_context(nullptr, c.api_base, hosts);
    EXPECT_EQ(mirror_candidates(context, c.url), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace velk
