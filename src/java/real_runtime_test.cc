// A real runtime end to end: the machine's JDK reduced with jlink to java.base, packed
// with tar and zip, served, provisioned and run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "java/java_test_support.h"
#include "testing/run_process.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::JavaFixture;
using testing::read_file;
using testing::RecordingLog;

const char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";

// Builds the archives once and keeps them in the build folder for later runs. Another test
// process may build at the same time: each builds aside and the first rename wins.
std::string packed_runtime_dir() {
  const stdfs::path cache = stdfs::path(VELK_BINARY_DIR) / "java-test-runtime";
  if (stdfs::exists(cache / "ready")) return cache.string();
  std::unique_ptr<char, decltype(&::free)> jdk(::realpath(kJdk, nullptr), &::free);
  if (!jdk) throw std::runtime_error(std::string("no JDK at ") + kJdk);
  const stdfs::path work = cache.string() + ".tmp-" + std::to_string(::getpid());
  stdfs::remove_all(work);
  stdfs::create_directories(work);
  const std::string runtime = (work / "jdk-17").string();
  const auto step = [&](const std::string& program, const std::vector<std::string>& args) {
    const auto run = testing::run_process(work / "log", program, args);
    if (run.exit_code != 0) throw std::runtime_error(program + " failed: " + run.err);
  };
  step(std::string(jdk.get()) + "/bin/jlink",
       {"--add-modules", "java.base", "--strip-debug", "--no-man-pages", "--no-header-files", "--compress=2",
        "--output", runtime});
  // Links are refused in runtime archives by design, so they are packed as the files they name.
  step("tar", {"-C", work.string(), "-czhf", (work / "runtime.tar.gz").string(), "jdk-17"});
  step("sh", {"-c", "cd '" + work.string() + "' && zip -qr runtime.zip jdk-17"});
  stdfs::remove_all(work / "log");
  testing::write_file(work / "ready", "");
  std::error_code lost_race;
  stdfs::rename(work, cache, lost_race);
  if (lost_race) stdfs::remove_all(work);
  return cache.string();
}

class RealRuntimeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RealRuntimeTest, ProvisionedRuntimeRunsAndIsReusedWithoutARequest) {
  const std::string kind = GetParam();
  const std::string archive = packed_runtime_dir() + "/runtime." + kind;
  JavaFixture f;
  f.add_download(read_file(archive), kind);
  f.server.serve_bytes(f.url_path(), f.archive_bytes);

  const auto java = f.prepare();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, f.runtime_dir() + "/jdk-17/bin/java");
  const auto run = testing::run_process(f.dir / "run", *java, {"-version"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("version \"17"), std::string::npos) << run.err;

  RecordingLog log;
  const auto again = f.prepare();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *java);
  EXPECT_EQ(f.server.requests(f.url_path()).size(), 1u);
  std::vector<std::string> java_lines;
  for (const std::string& line : log.lines())
    if (line.find("velk_launcher_lib::java") != std::string::npos) java_lines.push_back(line.substr(0, 41));
  EXPECT_EQ(java_lines, (std::vector<std::string>{"INFO velk_launcher_lib::java [VL-JRE-100]",
                                                  "INFO velk_launcher_lib::java [VL-JRE-101]"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, RealRuntimeTest, ::testing::Values("tar.gz", "zip"),
                         [](const auto& info) { return info.param == "zip" ? "Zip" : "TarGz"; });

}  // namespace
}  // namespace velk
