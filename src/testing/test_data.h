// Test helper: third-party test data, kept outside the checkout (VELK_TESTDATA_DIR).
//
//   TEST(UrlTestData, EveryCase) {
//     VELK_REQUIRE_TEST_DATA(VELK_TESTDATA_DIR "/url/urltestdata.json");
//     ...
//
// Without the data a developer's run skips the test with a message; a CI run (the environment
// sets CI) fails it instead, so a machine without the data cannot pass for a tested one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velk::testing {

/// True when the environment variable CI is set to something other than "".
inline bool running_in_ci() {
  const char* value = std::getenv("CI");
  return value != nullptr && *value != '\0';
}

/// "" when `path` exists; else the line that names what is missing: the test data folder
/// `root` when it is missing itself, else `path`.
inline std::string missing_test_data(const std::string& root, const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return {};
  if (!std::filesystem::is_directory(root, error)) return "test data folder missing: " + root;
  return "test data missing: " + path + " (in the test data folder " + root + ")";
}

}  // namespace velk::testing

// Ends the current test function when `path` (a file or folder under VELK_TESTDATA_DIR) is
// missing: a skip, or a failure when running_in_ci().
#define VELK_REQUIRE_TEST_DATA(path)                                                                \
  do {                                                                                              \
    const std::string velk_missing = ::velk::testing::missing_test_data(VELK_TESTDATA_DIR, (path)); \
    if (!velk_missing.empty()) {                                                                    \
      if (::velk::testing::running_in_ci()) GTEST_FAIL() << velk_missing << " (CI is set)";         \
      GTEST_SKIP() << velk_missing;                                                                 \
    }                                                                                               \
  } while (false)
