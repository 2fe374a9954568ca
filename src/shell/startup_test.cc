#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "logging/log.h"
#include "testing/temp_dir.h"

namespace velk::shell {
namespace {

namespace fs = std::filesystem;

// Collects the records of the process logger while it lives.
class RecordedLog {
 public:
  RecordedLog() {
    handle_ = log::add_sink([this](const log::Record& record) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(record.target) + "|" + log::level_name(record.level) + "|" +
                       std::string(record.message));
    });
  }
  ~RecordedLog() { log::remove_sink(handle_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  int handle_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(StartupHook, MakesTheLogsFolderAndLogsTheStartLine) {
  testing::TempDir dir;
  const std::string folder = dir / "ru.zorvek.launcher";
  RecordedLog recorded;
  const auto status = startup_hook([&]() -> Expected<std::string, std::string> { return folder; });
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(fs::is_directory(folder + "/logs"));
  EXPECT_EQ(recorded.lines(),
            (std::vector<std::string>{"velk_launcher_lib|INFO|[VL-APP-001] phase=start version=" +
                                      std::string(kVersion) + " os=linux arch=x86_64"}));
}

TEST(StartupHook, FailsWithoutLoggingWhenTheFolderIsUnknownOrUnusable) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "blocked", "a file where the folder should be");
  struct Case {
    const char* name;
    Expected<std::string, std::string> folder;
    const char* error_part;
  };
  const Case cases[] = {
      {"unknown", unexpected(std::string("unknown path")), "unknown path"},
      {"blocked", dir / "blocked", "blocked/logs"},
  };
  for (const auto& c : cases) {
    RecordedLog recorded;
    const auto status = startup_hook([&] { return c.folder; });
    ASSERT_FALSE(status) << c.name;
    EXPECT_NE(status.error().find(c.error_part), std::string::npos) << c.name << ": " << status.error();
    EXPECT_TRUE(recorded.lines().empty()) << c.name;
  }
}

}  // namespace
}  // namespace velk::shell
