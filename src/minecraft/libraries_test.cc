#include "minecraft/libraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "downloader/file_digest.h"
#include "minecraft/game_paths.h"
#include "minecraft/install_test_support.h"
#include "testing/recording_events.h"

namespace velk {
namespace {

using testing::FakeGameServer;
using testing::RecordedWaits;
using testing::RecordingEvents;
using testing::TempDir;

std::string sha1_of(const std::string& bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

Download download_of(std::string url, const std::string& bytes, std::optional<std::string> path) {
  Download d;
  d.url = std::move(url);
  d.sha1 = sha1_of(bytes);
  d.size = bytes.size();
  d.path = std::move(path);
  return d;
}

TEST(MavenPath, BuildsTheRepositoryLayout) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"net.fabricmc:fabric-loader:0.16.9", "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"},
      {"org.lwjgl:lwjgl:3.3.3:natives-windows", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar"},
      {"org.lwjgl:lwjgl:3.3.3:natives-linux:ignored", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar"},
      {"net.neoforged:neoforge:21.1.77:universal@jar",
       "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.21.1@zip", "de/oceanlabs/mcp/mcp_config/1.21.1/mcp_config-1.21.1.zip"},
      {"broken:name", "invalid/broken_name.jar"},
      {"broken:name@zip", "invalid/broken_name@zip.jar"},
  };
  for (const auto& [coordinate, path] : cases) EXPECT_EQ(maven_path(coordinate), path) << coordinate;
}

TEST(MavenPath, CoordinatesThatClimbOutAreRefusedWhenJoined) {
  for (const char* coordinate : {"..:x:1", "a:..:1", "a:b:..", "a..b:c:1", "a:b:1@/../x"}) {
    const auto joined = join_metadata_path("/game/libraries", maven_path(coordinate));
    ASSERT_FALSE(joined) << coordinate << " -> " << maven_path(coordinate);
    EXPECT_EQ(joined.error().kind, ErrorKind::Minecraft);
  }
}

TEST(LibraryUrl, PutsExactlyOneSlashAfterTheBase) {
  EXPECT_EQ(library_url("https://maven.fabric.test///", "a/b.jar"), "https://maven.fabric.test/a/b.jar");
  EXPECT_EQ(library_url("https://maven.fabric.test", "a/b.jar"), "https://maven.fabric.test/a/b.jar");
  EXPECT_EQ(library_url("https://maven.fabric.test/", "a\\b.jar"), "https://maven.fabric.test/a/b.jar");
}

TEST(NativesClassifier, TakesThePlatformKeyWithTheArchFilledIn) {
  Library library;
  EXPECT_EQ(natives_classifier(library), std::nullopt);
  library.natives = std::map<std::string, std::string>{{"windows", "natives-windows-${arch}"}, {"osx", "x"}};
  EXPECT_EQ(natives_classifier(library), std::nullopt);
  (*library.natives)["linux"] = "natives-linux-${arch}";
  EXPECT_EQ(natives_classifier(library), "natives-linux-64");
}

TEST(NativesFallbackPath, NeverLandsOnTheMainJar) {
  Library library;
  library.name = "org.lwjgl:lwjgl:3.3.3";
  EXPECT_EQ(natives_fallback_path(library, "natives-linux"),
            "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar");
  library.name = "org.lwjgl:lwjgl:3.3.3:other@zip";
  EXPECT_EQ(natives_fallback_path(library, "natives-linux"),
            "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.zip");
  library.name = "broken";
  EXPECT_NE(natives_fallback_path(library, "natives-linux"), maven_path(library.name));
}

struct InstallLibraries : ::testing::Test {
  FakeGameServer game;
  http::Client client{game.client_options()};
  RecordingEvents events;
  RecordedWaits waits;
  InstallContext context = game.context(&events, waits);
  TempDir dir;
  LibrarySources sources{.client = &client,
                         .context = &context,
                         .libraries_directory = dir / "libraries",
                         .natives_directory = dir / "natives/7",
                         .default_base = "https://libraries.game.test/"};

  Library published(const std::string& name, const std::string& path, const std::string& bytes) {
    game.publish("/" + path, bytes);
    Library library;
    library.name = name;
    library.downloads = LibraryDownloads{};
    library.downloads->artifact = download_of("https://libraries.game.test/" + path, bytes, path);
    return library;
  }
};

TEST_F(InstallLibraries, FollowsRulesSourcesAndNatives) {
  Library plain = published("com.example:plain:1", "com/example/plain/1/plain-1.jar", "plain");

  Library osx_only = published("com.example:osx:1", "com/example/osx/1/osx-1.jar", "osx");
  osx_only.rules = std::vector<Rule>{{"allow", RuleOs{"osx", std::nullopt}, std::nullopt}};

  Library empty_rules = published("com.example:empty:1", "com/example/empty/1/empty-1.jar", "empty");
  empty_rules.rules = std::vector<Rule>{};

  // No downloads: from its own url, trailing slashes and all.
  Library from_url;
  from_url.name = "net.fabricmc:fabric-loader:0.16.9";
  from_url.url = "https://maven.fabric.test///";
  game.publish("/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar", "loader");

  // No downloads and no url: from the default library base.
  Library from_default;
  from_default.name = "com.example:default:2";
  game.publish("/com/example/default/2/default-2.jar", "default");

  // Natives: one with a path, one without.
  TempDir zips;
  testing::write_zip(zips / "a.jar", {{"META-INF/MANIFEST.MF", "m"}, {"liba.so", "a"}});
  testing::write_zip(zips / "b.jar", {{"libb.so", "b"}});
  const std::string a_jar = testing::read_file(zips / "a.jar");
  const std::string b_jar = testing::read_file(zips / "b.jar");
  Library natives_a = published("org.lwjgl:lwjgl:3.3.3", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar", "lwjgl");
  natives_a.natives = std::map<std::string, std::string>{{"linux", "natives-linux-${arch}"}};
  game.publish("/natives/a.jar", a_jar);
  natives_a.downloads->classifiers = std::map<std::string, Download>{
      {"natives-linux-64", download_of("https://libraries.game.test/natives/a.jar", a_jar, "natives/a.jar")}};
  Library natives_b = published("org.lwjgl:glfw:3.3.3", "org/lwjgl/glfw/3.3.3/glfw-3.3.3.jar", "glfw");
  natives_b.natives = std::map<std::string, std::string>{{"linux", "natives-linux"}};
  game.publish("/natives/b.jar", b_jar);
  natives_b.downloads->classifiers = std::map<std::string, Download>{
      {"natives-linux", download_of("https://libraries.game.test/natives/b.jar", b_jar, std::nullopt)}};
  // natives for another platform only: no natives, no error.
  Library windows_natives =
      published("org.lwjgl:openal:3.3.3", "org/lwjgl/openal/3.3.3/openal-3.3.3.jar", "al");
  windows_natives.natives = std::map<std::string, std::string>{{"windows", "natives-windows"}};

  std::vector<std::string> classpath = {"client.jar"};
  ASSERT_TRUE(install_libraries(
      sources, {plain, osx_only, empty_rules, from_url, from_default, natives_a, natives_b, windows_natives},
      classpath));

  const std::string libs = dir / "libraries";
  EXPECT_EQ(classpath, (std::vector<std::string>{
                           "client.jar",
                           libs + "/com/example/plain/1/plain-1.jar",
                           libs + "/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
                           libs + "/com/example/default/2/default-2.jar",
                           libs + "/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar",
                           libs + "/org/lwjgl/glfw/3.3.3/glfw-3.3.3.jar",
                           libs + "/org/lwjgl/openal/3.3.3/openal-3.3.3.jar",
                       }));
  EXPECT_EQ(testing::read_file(libs + "/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"),
            "loader");
  EXPECT_EQ(testing::read_file(libs + "/org/lwjgl/glfw/3.3.3/glfw-3.3.3-natives-linux.jar"), b_jar);
  EXPECT_FALSE(std::filesystem::exists(libs + "/com/example/osx"));
  EXPECT_FALSE(std::filesystem::exists(libs + "/com/example/empty"));
  EXPECT_EQ(testing::read_file(dir / "natives/7/liba.so"), "a");
  EXPECT_EQ(testing::read_file(dir / "natives/7/libb.so"), "b");
  EXPECT_FALSE(std::filesystem::exists(dir / "natives/7/META-INF"));
  const auto urls = game.mirrored_urls();
  EXPECT_NE(std::find(urls.begin(), urls.end(),
                      "https://maven.fabric.test/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"),
            urls.end());
}

TEST_F(InstallLibraries, RefusesAPathThatClimbsOutBeforeWriting) {
  Library escaping;
  escaping.name = "com.example:..:1";
  std::vector<std::string> classpath;
  const auto status = install_libraries(sources, {escaping}, classpath);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::Minecraft);
  EXPECT_TRUE(classpath.empty());
  EXPECT_TRUE(game.server().requests("/api/v1/mirror").empty());
}

}  // namespace
}  // namespace velk
