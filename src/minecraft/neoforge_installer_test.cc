#include "minecraft/neoforge_installer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "minecraft/captured_process.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::TempDir;

TEST(LastLines, KeepsTheTailInOrder) {
  struct Case {
    std::string bytes;
    size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"a\nb\nc\n", 2, "b\nc"},
      {"a\r\nb\r\nc", 15, "a\nb\nc"},  // no final line end: the last line still counts
      {"a\n\nb\n", 15, "a\n\nb"},      // empty lines inside are lines
      {"x\r", 15, "x\r"},              // a lone "\r" is not a line end
      {"", 15, ""},
      {"bad \xff byte\n", 15, "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(last_lines(c.bytes, c.count), c.expected) << c.bytes;
}

TEST(PublishedSha256, ReadsTheLeadingDigest) {
  const std::string hex(64, 'a');
  EXPECT_EQ(read_published_sha256(hex), hex);
  EXPECT_EQ(read_published_sha256(std::string(64, 'A') + "\n"), hex);
  EXPECT_EQ(read_published_sha256(hex + "  neoforge-installer.jar\n"), hex);
  EXPECT_EQ(read_published_sha256(hex + "a"), std::nullopt);
  EXPECT_EQ(read_published_sha256(std::string(63, 'a')), std::nullopt);
  EXPECT_EQ(read_published_sha256(std::string(63, 'a') + "g"), std::nullopt);
  EXPECT_EQ(read_published_sha256("<html>not found</html>"), std::nullopt);
}

// A shell script standing in for Java, so these runs start no JVM.
struct InstallerRun : ::testing::Test {
  TempDir dir;
  testing::RecordingEvents events;
  InstallContext context = new_install_context(&events, "https://api.velk.test", {});

  std::string root() const { return dir / "minecraft"; }
  std::string script(const std::string& body) {
    const std::string path = dir / "bin/java";
    testing::write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root());
    return path;
  }
  Status run(const std::string& java) {
    return run_neoforge_installer_once({"21.1.77", root(), java}, root() + "/installer.jar", context);
  }
};

TEST_F(InstallerRun, StartsJavaInTheGameFolderWithNoInput) {
  const std::string java = script(
      "printf '%s\\n' \"$@\" > args.txt\npwd > cwd.txt\ncat > stdin.txt\n"
      "head -c 300000 /dev/zero\necho to stderr >&2\nexit 0\n");
  testing::write_file(root() + "/launcher_profiles.json", "kept as it is");

  const Status result = run(java);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_file(root() + "/args.txt"),
            "-jar\n" + root() + "/installer.jar\n--installClient\n" + root() + "\n");
  EXPECT_EQ(testing::read_file(root() + "/cwd.txt"), std::filesystem::canonical(root()).string() + "\n");
  EXPECT_EQ(testing::read_file(root() + "/stdin.txt"), "");
  EXPECT_EQ(testing::read_file(root() + "/launcher_profiles.json"), "kept as it is");
  EXPECT_EQ(testing::read_file(root() + "/.neoforge-21.1.77.installed"), "21.1.77");
  const auto progress = events.payloads("launcher-progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0]["currentFile"], "Установка NeoForge 21.1.77");

  // With the marker in place the installer is not started again.
  std::filesystem::remove(root() + "/args.txt");
  ASSERT_TRUE(run(java));
  EXPECT_FALSE(std::filesystem::exists(root() + "/args.txt"));
}

TEST_F(InstallerRun, FailuresNameTheExitAndLeaveNoMarker) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"echo one >&2\necho two >&2\nexit 3\n",
       "NeoForge installer завершился с ошибкой (exit code: 3): one\ntwo"},
      {"echo dying >&2\nkill -9 $$\n", "NeoForge installer завершился с ошибкой (signal: 9): dying"},
  };
  for (const Case& c : cases) {
    const Status result = run(script(c.body));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), LauncherError::minecraft(c.error));
    EXPECT_FALSE(std::filesystem::exists(root() + "/.neoforge-21.1.77.installed"));
    EXPECT_EQ(testing::read_file(root() + "/launcher_profiles.json"), R"({"profiles":{}})");
  }
}

TEST_F(InstallerRun, MissingJavaCannotStart) {
  std::filesystem::create_directories(root());

  const Status result = run(dir / "no/java");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            LauncherError::minecraft(
                "Не удалось запустить NeoForge installer: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace velk
