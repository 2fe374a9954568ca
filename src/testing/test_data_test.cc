#include "testing/test_data.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace velk::testing {
namespace {

// Sets CI for the scope (unset for nullopt) and puts back what was there.
class ScopedCi {
 public:
  explicit ScopedCi(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("CI")) old_ = old;
    if (value)
      ::setenv("CI", value->c_str(), 1);
    else
      ::unsetenv("CI");
  }
  ~ScopedCi() {
    if (old_)
      ::setenv("CI", old_->c_str(), 1);
    else
      ::unsetenv("CI");
  }

 private:
  std::optional<std::string> old_;
};

TEST(MissingTestData, NamesTheMissingFolderOrElseTheMissingPath) {
  TempDir dir;
  write_file(dir / "present.json", "{}");
  EXPECT_EQ(missing_test_data(dir.str(), dir / "present.json"), "");
  EXPECT_EQ(missing_test_data(dir.str(), dir.str()), "");
  EXPECT_EQ(missing_test_data(dir.str(), dir / "absent.json"),
            "test data missing: " + (dir / "absent.json") + " (in the test data folder " + dir.str() + ")");
  EXPECT_EQ(missing_test_data(dir / "gone", dir / "gone/x.json"),
            "test data folder missing: " + (dir / "gone"));
}

// What the test that asks for missing data ends with, as its own reporter would record it.
TEST(RequireTestData, SkipsWithoutDataAndFailsInsteadWhenCiIsSet) {
  struct Case {
    std::optional<std::string> ci;
    ::testing::TestPartResult::Type ends_with;
  };
  const Case cases[] = {
      {std::nullopt, ::testing::TestPartResult::kSkip},
      {"", ::testing::TestPartResult::kSkip},
      {"true", ::testing::TestPartResult::kFatalFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ci.value_or("(unset)"));
    const ScopedCi ci(c.ci);
    ::testing::TestPartResultArray results;
    bool went_on = false;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      [&] {
        VELK_REQUIRE_TEST_DATA(VELK_TESTDATA_DIR "/no-such-data.json");
        went_on = true;
      }();
    }
    EXPECT_FALSE(went_on);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.ends_with);
    const std::string message = results.GetTestPartResult(0).message();
    EXPECT_NE(message.find(VELK_TESTDATA_DIR), std::string::npos) << message;
  }
}

TEST(RequireTestData, PresentDataLetsTheTestGoOn) {
  const ScopedCi ci(std::string("true"));
  TempDir dir;
  ::testing::TestPartResultArray results;
  bool went_on = false;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    [&] {
      VELK_REQUIRE_TEST_DATA(dir.str());
      went_on = true;
    }();
  }
  EXPECT_TRUE(went_on);
  EXPECT_EQ(results.size(), 0);
}

}  // namespace
}  // namespace velk::testing
