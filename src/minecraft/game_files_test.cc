#include "minecraft/game_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "downloader/file_digest.h"
#include "minecraft/install_test_support.h"
#include "minecraft/libraries.h"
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

struct GameFiles : ::testing::Test {
  FakeGameServer game;
  RecordingEvents events;
  RecordedWaits waits;
  TempDir dir;
  GameResolution resolution;
  std::string root = dir / "minecraft";

  void SetUp() override {
    resolution.directories = {root, root + "/libraries", root + "/assets", root + "/versions",
                              root + "/natives/5"};
    resolution.client = std::make_unique<http::Client>(game.client_options());
    resolution.context = game.context(&events, waits);
    VersionMetadata& metadata = resolution.metadata;
    metadata.id = "1.20.1";
    metadata.downloads["client"] = published("https://data.game.test/client.jar", "client bytes");
    metadata.libraries = {library("com.example:first:1"), library("com.example:second:1")};
    resolution.loader.libraries = {library("net.fabricmc:fabric-loader:0.16.9")};

    AssetObjects objects;
    std::string index = R"({"objects":{)";
    for (int i = 0; i < 20; ++i) {
      const std::string bytes = "asset " + std::to_string(i);
      const std::string hash = sha1_of(bytes);
      game.publish("/" + hash.substr(0, 2) + "/" + hash, bytes);
      if (i > 0) index += ",";
      index += "\"a/" + std::to_string(i) + "\":{\"hash\":\"" + hash +
               "\",\"size\":" + std::to_string(bytes.size()) + "}";
    }
    index += "}}";
    const Download index_download = published("https://meta.game.test/indexes/5.json", index);
    metadata.assetIndex = {"5", index_download.url, index_download.sha1, index_download.size};
  }

  Download published(const std::string& url, const std::string& bytes) {
    game.publish(url.substr(url.find('/', 8)), bytes);
    Download download;
    download.url = url;
    download.sha1 = sha1_of(bytes);
    download.size = bytes.size();
    return download;
  }
  // A library without downloads, served from the default library host.
  Library library(const std::string& name) {
    game.publish("/" + maven_path(name), name);
    Library library;
    library.name = name;
    return library;
  }
  Result<std::vector<std::string>> install() {
    return install_game_files(resolution, testing::fake_game_services());
  }
};

TEST_F(GameFiles, InstallsInOrderAndEndsReady) {
  const auto classpath = install();
  ASSERT_TRUE(classpath) << classpath.error();
  EXPECT_EQ(*classpath, (std::vector<std::string>{
                            root + "/versions/1.20.1/1.20.1.jar",
                            root + "/libraries/com/example/first/1/first-1.jar",
                            root + "/libraries/com/example/second/1/second-1.jar",
                            root + "/libraries/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
                        }));
  EXPECT_EQ(testing::read_file(classpath->front()), "client bytes");
  EXPECT_TRUE(std::filesystem::exists(root + "/assets/indexes/5.json"));
  const auto progress = events.payloads("launcher-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["stage"], "minecraft-ready");
  EXPECT_EQ(progress.back()["completedFiles"], 25);  // client, three libraries, index, 20 objects

  // Everything verifies on disk: a second launch downloads nothing.
  const size_t requests = game.server().requests("/api/v1/mirror").size();
  ASSERT_TRUE(install());
  EXPECT_EQ(game.server().requests("/api/v1/mirror").size(), requests);
}

TEST_F(GameFiles, FailsWithoutAClientJar) {
  resolution.metadata.downloads.clear();
  const auto classpath = install();
  ASSERT_FALSE(classpath);
  EXPECT_EQ(classpath.error(), LauncherError::minecraft("В метаданных нет client.jar"));
  EXPECT_TRUE(events.payloads("launcher-progress").empty());
}

TEST_F(GameFiles, AnIndexThatIsNoAssetIndexIsAMinecraftError) {
  const Download broken = published("https://meta.game.test/indexes/broken.json", R"({"objects": 3})");
  resolution.metadata.assetIndex = {"broken", broken.url, broken.sha1, broken.size};
  const auto classpath = install();
  ASSERT_FALSE(classpath);
  EXPECT_EQ(classpath.error().kind, ErrorKind::Minecraft);
  EXPECT_NE(classpath.error().detail.find("line 1"), std::string::npos) << classpath.error().detail;
}

TEST_F(GameFiles, AVersionIdThatClimbsOutIsRefused) {
  resolution.metadata.id = "../../escape";
  const auto classpath = install();
  ASSERT_FALSE(classpath);
  EXPECT_EQ(classpath.error().kind, ErrorKind::Minecraft);
  EXPECT_TRUE(game.server().requests("/api/v1/mirror").empty());
}

}  // namespace
}  // namespace velk
