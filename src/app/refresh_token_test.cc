#include "app/refresh_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/recording_events.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

const std::string kPrefix = "Безопасное хранилище операционной системы недоступно: ";

// The suites below need a store of their own: the tests of the RefreshToken suite run this
// program again inside tests/secure_store_session.sh, which sets VELK_TEST_SECURE_STORE.
bool in_session(std::string_view mode) {
  const char* value = std::getenv("VELK_TEST_SECURE_STORE");
  return value && mode == value;
}

void expect_passes_in_session(const std::string& mode, const std::string& filter) {
  testing::TempDir scratch;
  const testing::ProcessRun run = testing::run_process(
      scratch.path(), VELK_SECURE_STORE_SESSION,
      {mode, std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
}

TEST(RefreshToken, WorksAgainstAPrivateKeyring) {
  expect_passes_in_session("keyring", "RefreshTokenInKeyring.*");
}

TEST(RefreshToken, ReportsAMissingStore) {
  expect_passes_in_session("no-bus", "RefreshTokenWithoutStore.*");
}

// Tokens whose length in UTF-8 bytes is out of bounds, whatever their length in characters.
const std::string kRefusedTokens[] = {
    "",
    std::string(39, 't'),
    std::string(201, 't'),
    [] {
      std::string s;
      for (int i = 0; i < 101; ++i) s += "ж";  // 101 characters, 202 bytes
      return s;
    }(),
};

std::string cyrillic_token() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "ж";  // 100 characters, 200 bytes
  return s;
}

class RefreshTokenInKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_session("keyring")) GTEST_SKIP() << "runs inside RefreshToken.WorksAgainstAPrivateKeyring";
  }
};

TEST_F(RefreshTokenInKeyring, StoresLoadsReplacesAndClears) {
  testing::RecordingLog log;
  const std::string shortest(40, 's'), longest(200, 'L');

  ASSERT_TRUE(store_refresh_token(shortest));
  auto loaded = load_refresh_token();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, shortest);

  ASSERT_TRUE(store_refresh_token(longest));
  loaded = load_refresh_token();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, longest);

  ASSERT_TRUE(store_refresh_token(cyrillic_token()));
  loaded = load_refresh_token();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, cyrillic_token());

  ASSERT_TRUE(clear_refresh_token());
  loaded = load_refresh_token();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, std::nullopt);
  EXPECT_TRUE(clear_refresh_token()) << "clearing again succeeds";

  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(shortest), std::string::npos) << line;
    EXPECT_EQ(line.find(longest), std::string::npos) << line;
  }
}

TEST_F(RefreshTokenInKeyring, RefusesATokenOfTheWrongLengthWithoutTouchingTheStore) {
  const std::string kept(64, 'k');
  ASSERT_TRUE(store_refresh_token(kept));
  for (const std::string& token : kRefusedTokens) {
    SCOPED_TRACE(token.size());
    const Status stored = store_refresh_token(token);
    ASSERT_FALSE(stored);
    EXPECT_EQ(display_text(stored.error()), kPrefix + "Некорректный токен");
    const auto loaded = load_refresh_token();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, kept);
  }
  ASSERT_TRUE(clear_refresh_token());
}

class RefreshTokenWithoutStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_session("no-bus")) GTEST_SKIP() << "runs inside RefreshToken.ReportsAMissingStore";
  }
};

TEST_F(RefreshTokenWithoutStore, EveryCommandSaysTheStoreCannotBeReached) {
  const std::string unreachable = kPrefix + "Couldn't access platform secure storage: ";
  const auto loaded = load_refresh_token();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(display_text(loaded.error()).rfind(unreachable, 0), 0u) << loaded.error();
  const Status stored = store_refresh_token(std::string(40, 't'));
  ASSERT_FALSE(stored);
  EXPECT_EQ(display_text(stored.error()).rfind(unreachable, 0), 0u) << stored.error();
  const Status cleared = clear_refresh_token();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(display_text(cleared.error()).rfind(unreachable, 0), 0u) << cleared.error();
}

// The length is checked first: with no store at all, a bad token still gets its own message.
TEST_F(RefreshTokenWithoutStore, ChecksTheLengthBeforeTheStore) {
  for (const std::string& token : kRefusedTokens) {
    SCOPED_TRACE(token.size());
    const Status stored = store_refresh_token(token);
    ASSERT_FALSE(stored);
    EXPECT_EQ(display_text(stored.error()), kPrefix + "Некорректный токен");
  }
}

}  // namespace
}  // namespace velk
