#include "platform/url_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "testing/child_states.h"
#include "testing/temp_dir.h"

namespace velk::platform {
namespace {

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// Puts a folder first on PATH for the test, and restores PATH afterwards.
class UrlHandler : public ::testing::Test {
 protected:
  void SetUp() override { saved_path_ = std::getenv("PATH"); }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
  void put_first_on_path(const std::string& folder) {
    ::setenv("PATH", (folder + ":" + saved_path_).c_str(), 1);
  }

  testing::TempDir dir_;
  std::string saved_path_;
};

TEST_F(UrlHandler, StartsXdgOpenWithTheUrlAloneAndDoesNotWaitForIt) {
  // The fake handler records what it was given, then waits to be released.
  const std::string bin = dir_ / "bin";
  testing::write_file(
      bin + "/xdg-open",
      "#!/bin/sh\n"
      "out=" +
          dir_.str() +
          "\n"
          "{ printf 'argc=%s\\n' \"$#\"; printf 'arg=%s\\n' \"$@\";\n"
          "  printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"; printf 'cwd=%s\\n' \"$(pwd)\";\n"
          "  printf 'probe=%s\\n' \"$VELK_PROBE\";\n"
          "  if [ -e /proc/$$/fd/$VELK_LEAK_FD ]; then echo leaked=yes; else echo leaked=no; fi\n"
          "} > \"$out/record.tmp\" && mv \"$out/record.tmp\" \"$out/record\"\n"
          "i=0; while [ ! -e \"$out/release\" ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  put_first_on_path(bin);
  ::setenv("VELK_PROBE", "inherited", 1);
  // A descriptor without close-on-exec, as a library might leave one: the handler must not get it.
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);
  ::setenv("VELK_LEAK_FD", std::to_string(leak[0]).c_str(), 1);

  const std::string url = "https://zorvek.example/a?b=c#d";
  const Status started = open_with_system_handler(url);
  ::close(leak[0]);
  ::close(leak[1]);
  ASSERT_TRUE(started) << started.error();

  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "record"); }));
  EXPECT_EQ(testing::read_file(dir_ / "record"), "argc=1\narg=" + url +
                                                     "\nstdin=/dev/null\ncwd=" + fs::current_path().string() +
                                                     "\nprobe=inherited\nleaked=no\n");
  EXPECT_EQ(testing::child_states().size(), 1u) << "the handler is still running: the call did not wait";

  testing::write_file(dir_ / "release", "");
  EXPECT_TRUE(wait_for([] { return testing::child_states().empty(); }))
      << "the finished handler was not reaped";
}

TEST_F(UrlHandler, AMissingHandlerIsAFilesystemError) {
  fs::create_directories(dir_ / "empty");
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  const Status started = open_with_system_handler("https://zorvek.example/");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), LauncherError::filesystem("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace velk::platform
