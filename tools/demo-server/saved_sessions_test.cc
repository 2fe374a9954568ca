// The sign-in sessions outlive a restart of the demo services: a second Accounts on the same
// sessions file is the restarted server.
#include "demo-server/saved_sessions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "demo-server/accounts.h"
#include "testing/temp_dir.h"

namespace velk::demo {
namespace {

constexpr int64_t kNow = 1'800'000'000;

class SavedSessionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Accounts> start() {
    return std::make_unique<Accounts>(DemoAccountsOptions{"https://127.0.0.1:8443", [this] { return now; },
                                                          std::chrono::seconds(15 * 60), file});
  }
  static nlohmann::json sign_in(Accounts& accounts) {
    ApiResult tokens = accounts.login({{"identity", "steve"}, {"password", "demo-password"}});
    EXPECT_TRUE(tokens.has_value());
    return tokens ? *tokens : nlohmann::json();
  }
  static ApiResult refresh(Accounts& accounts, const nlohmann::json& tokens) {
    return accounts.refresh({{"refreshToken", tokens.value("refreshToken", "")}});
  }
  static int status(const ApiResult& result) { return result ? 200 : result.error().status; }

  testing::TempDir dir;
  std::string file = dir / kSessionsFileName;
  int64_t now = kNow;
};

TEST_F(SavedSessionsTest, ARefreshTokenIssuedBeforeARestartSignsInAfterIt) {
  nlohmann::json tokens = sign_in(*start());
  auto restarted = start();
  ApiResult rotated = refresh(*restarted, tokens);
  ASSERT_TRUE(rotated) << rotated.error().code;
  EXPECT_EQ((*rotated)["user"]["username"], "steve");
  EXPECT_NE((*rotated)["refreshToken"], tokens["refreshToken"]);
  // The rotated token survives the next restart too.
  EXPECT_EQ(status(refresh(*start(), *rotated)), 200);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SavedSessionsTest, WhatEndedASessionBeforeARestartStillHoldsAfterIt) {
  auto first = start();
  nlohmann::json leaked = sign_in(*first);
  ApiResult rotated = refresh(*first, leaked);
  ASSERT_TRUE(rotated);
  nlohmann::json signed_out = sign_in(*first);
  ASSERT_TRUE(first->logout({{"refreshToken", signed_out["refreshToken"]}}));
  first.reset();

  auto restarted = start();
  EXPECT_EQ(status(refresh(*restarted, signed_out)), 401);
  // A sign-in after the restart is a session of its own: the leak's revocation leaves it alone.
  nlohmann::json fresh = sign_in(*restarted);
  EXPECT_EQ(status(refresh(*restarted, leaked)), 401);  // spent before the restart
  EXPECT_EQ(status(refresh(*restarted, *rotated)), 401);
  EXPECT_EQ(status(refresh(*restarted, fresh)), 200);
}

TEST_F(SavedSessionsTest, AnExpiredTokenIsNotKeptAndABrokenFileStartsEmpty) {
  nlohmann::json tokens = sign_in(*start());
  now += 30 * 24 * 3600;
  sign_in(*start());  // saves again, now that the first token has expired
  auto saved = load_sessions(file);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->refresh_tokens.size(), 1u);
  EXPECT_FALSE(saved->refresh_tokens.contains(tokens["refreshToken"]));

  testing::write_file(file, R"({"nextSession":"two"})");
  EXPECT_FALSE(load_sessions(file));
  auto restarted = start();
  EXPECT_EQ(status(refresh(*restarted, sign_in(*restarted))), 200);
}

}  // namespace
}  // namespace velk::demo
