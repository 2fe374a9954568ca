#include "shell/app_config.h"

#include <gtest/gtest.h>

namespace velk::shell {
namespace {

TEST(AppConfig, ThePolicyNamesTheApplicationsOwnOrigin) {
  EXPECT_EQ(
      content_security_policy(),
      "default-src 'self'; img-src 'self' asset: velk://localhost data: https:; style-src 'self' "
      "'unsafe-inline'; font-src 'self'; connect-src 'self' ipc: velk://localhost https:; script-src 'self'");
}

TEST(AppConfig, OnlyTheApplicationsOriginIsItsOwn) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"velk://localhost/index.html", true},
      {"velk://localhost/", true},
      {"velk://localhost", true},
      {"velk://localhost?x=1", true},
      {"velk://localhost.example/index.html", false},
      {"velk://localhost:8080/", false},
      {"velk://other/", false},
      {"https://localhost/", false},
      {"file:///tmp/dropped.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_application_uri(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace velk::shell
