#include "app/external_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testing/child_states.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Children of this process that have ended but were not reaped.
int zombie_children() {
  const std::vector<char> states = testing::child_states();
  return static_cast<int>(std::count(states.begin(), states.end(), 'Z'));
}

// A fake xdg-open first on PATH that records its arguments, one per line.
class ExternalLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH");
    const std::string bin = dir_ / "bin";
    testing::write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.str() +
                                               "/args.tmp' && mv '" + dir_.str() + "/args.tmp' '" + record() +
                                               "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  std::string record() const { return dir_ / "args"; }
  // What the handler received, once it has run; "" when it did not run within a few seconds.
  std::string handler_arguments() const {
    for (int i = 0; i < 200 && !fs::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return testing::read_file(record());
  }

  testing::TempDir dir_;
  std::string saved_path_;
};

TEST_F(ExternalLinks, HandsTheSerialisedUrlToTheSystemHandler) {
  const struct {
    const char* input;
    const char* handed;
  } cases[] = {
      {"HTTPS://ZORVEK.Example", "https://zorvek.example/"},
      {"  https://zorvek.example/a b?q=x@y#top\n", "https://zorvek.example/a%20b?q=x@y#top"},
      {"https://zorvek.example/@news", "https://zorvek.example/@news"},
      // An '@' with nothing before it is an empty user name and no password.
      {"https://@zorvek.example/", "https://zorvek.example/"},
      {"https:@zorvek.example", "https://zorvek.example/"},
      {"https://zorvek.example/a:b@c", "https://zorvek.example/a:b@c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    fs::remove(record());
    const Status opened = open_external_url(c.input);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(handler_arguments(), std::string(c.handed) + "\n");
  }
  // The handlers have exited; give the reaper a few seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (zombie_children() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(ExternalLinks, RefusesAnythingButHttpsWithoutCredentials) {
  const std::string only_https = "Некорректный манифест: Разрешены только ссылки HTTPS";
  const std::string not_a_link = "Некорректный манифест: Некорректная ссылка";
  const struct {
    const char* input;
    const std::string& display;
  } cases[] = {
      {"http://zorvek.example/", only_https},
      {"ftp://zorvek.example/", only_https},
      {"javascript:alert(1)", only_https},
      {"https://user@zorvek.example/", only_https},
      {"https://user:secret@zorvek.example/", only_https},
      {"https://:secret@zorvek.example/", only_https},
      {"https://user:@zorvek.example/", only_https},
      {"https://:@zorvek.example/", only_https},
      {"https://:@@zorvek.example/", only_https},
      {"https://@:@zorvek.example/", only_https},
      {"https:\\\\user@zorvek.example", only_https},
      {"https://us\ter@zorvek.example/", only_https},
      {"zorvek", not_a_link},
      {"", not_a_link},
      {"https://", not_a_link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Status opened = open_external_url(c.input);
    ASSERT_FALSE(opened);
    EXPECT_EQ(display_text(opened.error()), c.display);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record())) << "the handler ran for a refused link";
}

TEST_F(ExternalLinks, AMissingHandlerIsAFilesystemError) {
  fs::create_directories(dir_ / "empty");
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  const Status opened = open_external_url("https://zorvek.example/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::Filesystem);
  EXPECT_EQ(opened.error().detail, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velk
