#include "minecraft/version_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "downloader/file_digest.h"
#include "minecraft/install_test_support.h"
#include "minecraft/metadata_reader.h"
#include "testing/recording_events.h"
#include "testing/test_data.h"

namespace velk {
namespace {

using testing::FakeGameServer;
using testing::RecordedWaits;
using testing::RecordingEvents;
using testing::TempDir;

constexpr char kListPath[] = "/mc/game/version_manifest_v2.json";
constexpr char kMetadataPath[] = "/v1/packages/abc/1.20.1.json";

std::string version_list() {
  // Near misses come first: only the exact id counts.
  return R"({"latest":{},"versions":[{"id":"1.20.1-rc1","url":"https://meta.game.test/wrong.json"},)"
         R"({"id":"1.20.10","url":"https://meta.game.test/wrong.json"},)"
         R"({"id":"1.20.1","type":"release","url":"https://meta.game.test/v1/packages/abc/1.20.1.json"}]})";
}

std::string version_metadata() {
  return R"({"id":"1.20.1","type":"release","mainClass":"net.game.client.Main","downloads":{"client":)"
         R"({"url":"https://data.game.test/client.jar","sha1":"0123","size":3}},)"
         R"("assetIndex":{"id":"5","url":"https://meta.game.test/5.json"},"assets":"5","libraries":[],)"
         R"("arguments":{"game":[],"jvm":[]}})";
}

ProfileManifest manifest_for(const std::string& type, const std::string& version) {
  ProfileManifest manifest;
  manifest.profileVersion = "2024.06.1";
  manifest.minecraftVersion = "1.20.1";
  manifest.loader = {type, version};
  return manifest;
}

struct Resolution : ::testing::Test {
  FakeGameServer game;
  RecordingEvents events;
  RecordedWaits waits;
  TempDir profile;

  void SetUp() override {
    game.publish(kListPath, version_list());
    game.publish(kMetadataPath, version_metadata());
  }

  Result<GameResolution> resolve(const ProfileManifest& manifest,
                                 const std::string& java = "/nonexistent/java") {
    ResolveRequest request;
    request.manifest = &manifest;
    request.profile_directory = profile.str();
    request.java_path = java;
    request.events = &events;
    request.api_base_url = game.api_base() + "/";
    request.services = testing::fake_game_services();
    request.client_options = game.client_options();
    request.wait = waits.function();
    return resolve_version_and_loader(request);
  }

  std::vector<std::string> resolving_steps() const {
    std::vector<std::string> steps;
    for (const auto& e : events.payloads("launcher-progress"))
      if (e["stage"] == "minecraft-resolving") steps.push_back(e["currentFile"]);
    return steps;
  }
};

TEST_F(Resolution, VanillaThroughTheMirror) {
  const ProfileManifest manifest = manifest_for("vanilla", "");

  auto resolved = resolve(manifest);

  ASSERT_TRUE(resolved) << resolved.error();
  const std::string root = profile / "minecraft";
  EXPECT_EQ(resolved->directories.root, root);
  EXPECT_EQ(resolved->directories.natives, root + "/natives/2024.06.1");
  for (const char* dir : {"libraries", "assets", "versions", "natives/2024.06.1"})
    EXPECT_TRUE(std::filesystem::is_directory(root + "/" + dir)) << dir;
  EXPECT_EQ(resolved->metadata.id, "1.20.1");
  EXPECT_EQ(resolved->loader.mainClass, "net.game.client.Main");
  EXPECT_TRUE(resolved->loader.libraries.empty());
  EXPECT_TRUE(resolved->loader.jvmArguments.empty());
  EXPECT_EQ(resolved->context.api_base_url, game.api_base());
  EXPECT_EQ(resolving_steps(), (std::vector<std::string>{"Метаданные Minecraft", "Minecraft 1.20.1"}));
  // Both documents came from the mirror at the first attempt.
  EXPECT_EQ(game.mirrored_urls(),
            (std::vector<std::string>{"https://meta.game.test/mc/game/version_manifest_v2.json",
                                      "https://meta.game.test/v1/packages/abc/1.20.1.json"}));
  EXPECT_TRUE(game.server().requests(kListPath).empty());
  EXPECT_TRUE(waits.waits().empty());
}

TEST_F(Resolution, RealMetadataSampleResolves) {
  const std::string sample = VELK_TESTDATA_DIR "/minecraft/versions/1.21.1.json";
  VELK_REQUIRE_TEST_DATA(sample);
  std::ifstream in(sample, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << sample;
  std::ostringstream text;
  text << in.rdbuf();
  game.publish(kMetadataPath, text.str());
  ProfileManifest manifest = manifest_for("vanilla", "");

  auto resolved = resolve(manifest);

  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->metadata.id, "1.21.1");
  EXPECT_FALSE(resolved->metadata.libraries.empty());
  EXPECT_EQ(resolved->loader.mainClass, resolved->metadata.mainClass);
}

TEST_F(Resolution, FabricProfile) {
  game.publish(
      "/v2/versions/loader/1.20.1/0.14.21/profile/json",
      R"({"mainClass":"net.fabric.Knot","libraries":[{"name":"net.fabric:loader:0.14.21",)"
      R"("url":"https://maven.fabric.test/"},{"name":"org.ow2.asm:asm:9.5","url":"https://maven.fabric.test/"}]})");

  auto resolved = resolve(manifest_for("fabric", "0.14.21"));

  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->loader.mainClass, "net.fabric.Knot");
  ASSERT_EQ(resolved->loader.libraries.size(), 2u);
  EXPECT_EQ(resolved->loader.libraries[1].name, "org.ow2.asm:asm:9.5");
  EXPECT_TRUE(resolved->loader.gameArguments.empty());
  EXPECT_EQ(resolving_steps(),
            (std::vector<std::string>{"Метаданные Minecraft", "Minecraft 1.20.1", "Fabric 0.14.21"}));
}

TEST_F(Resolution, RefusedManifestTexts) {
  struct Case {
    const char* type;
    const char* version;
    const char* minecraft;
    std::string error;
  };
  const Case cases[] = {
      {"Fabric", "1", "1.20.1", "Загрузчик Fabric пока не поддерживается desktop resolver"},
      {"forge", "1", "1.20.1", "Загрузчик forge пока не поддерживается desktop resolver"},
      {"vanilla", "", "1.20", "Minecraft 1.20 отсутствует в официальных метаданных"},
      {"fabric", "0.14/../../evil", "1.20.1", "Недопустимая версия в адресе загрузки: 0.14/../../evil"},
      {"fabric", "0.14?x=1", "1.20.1", "Недопустимая версия в адресе загрузки: 0.14?x=1"},
      {"fabric", "0.14", "1.20.1#x", "Minecraft 1.20.1#x отсутствует в официальных метаданных"},
      {"neoforge", "..", "1.20.1", "Недопустимая версия в адресе загрузки: .."},
      {"neoforge", "21.1%2F..", "1.20.1", "Недопустимая версия в адресе загрузки: 21.1%2F.."},
      {"neoforge", "21\\..\\x", "1.20.1", "Недопустимая версия в адресе загрузки: 21\\..\\x"},
  };
  for (const Case& c : cases) {
    ProfileManifest manifest = manifest_for(c.type, c.version);
    manifest.minecraftVersion = c.minecraft;
    auto resolved = resolve(manifest);
    ASSERT_FALSE(resolved) << c.type << " " << c.version;
    EXPECT_EQ(resolved.error(), LauncherError::minecraft(c.error));
  }
  // Nothing but the two documents was asked for.
  for (const std::string& url : game.mirrored_urls()) EXPECT_EQ(url.find("fabric"), std::string::npos) << url;
}

TEST_F(Resolution, ProfileVersionMayNotLeaveTheNativesFolder) {
  ProfileManifest manifest = manifest_for("vanilla", "");
  manifest.profileVersion = "../../escape";

  auto resolved = resolve(manifest);

  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), LauncherError::minecraft("Небезопасный путь в метаданных: ../../escape"));
  EXPECT_FALSE(std::filesystem::exists(profile / "escape"));
  EXPECT_TRUE(game.mirrored_urls().empty());
}

TEST_F(Resolution, MetadataFailingFiveTimes) {
  game.mirror_status(404);
  game.server().serve_status(kListPath, 404);

  auto resolved = resolve(manifest_for("vanilla", ""));

  ASSERT_FALSE(resolved);
  EXPECT_EQ(
      display_text(resolved.error()),
      "Сетевая ошибка: Не удалось получить метаданные после 5 попыток: Сетевая ошибка: HTTP status client "
      "error (404 Not Found) for url (" +
          game.api_base() +
          "/api/v1/mirror?url=https%3A%2F%2Fmeta.game.test%2Fmc%2Fgame%2Fversion_manifest_v2.json)");
  EXPECT_EQ(waits.waits(), (std::vector<int>{400, 800, 1600, 3200}));
  EXPECT_EQ(game.server().requests("/api/v1/mirror").size(), 3u);
  EXPECT_EQ(game.server().requests(kListPath).size(), 2u);
}

TEST_F(Resolution, IncompleteMetadataIsRetriedAndTheFifthAttemptWins) {
  // Attempts 1 and 3 (mirror) fail on the network, 2 and 4 (direct) read a document that
  // lacks members; attempt 5 (mirror) answers.
  std::atomic<int> answers{0};
  std::atomic<int> mirror_metadata_calls{0};
  game.server().serve(kMetadataPath, [&](const testing::RecordedRequest&) {
    ++answers;
    return testing::reply(200, R"({"id":"1.20.1"})");
  });
  game.server().serve("/api/v1/mirror", [&](const testing::RecordedRequest& request) {
    const std::string url = request.query_value("url").value_or("");
    if (url.ends_with(kListPath)) return testing::reply(200, version_list());
    return ++mirror_metadata_calls < 3 ? testing::reply(500, "down")
                                       : testing::reply(200, version_metadata());
  });

  auto resolved = resolve(manifest_for("vanilla", ""));

  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(answers.load(), 2);
  EXPECT_EQ(waits.waits(), (std::vector<int>{400, 800, 1600, 3200}));
}

TEST_F(Resolution, InvalidMetadataEndsWithTheReaderText) {
  game.publish(kMetadataPath, R"({"id":"1.20.1"})");

  auto resolved = resolve(manifest_for("vanilla", ""));

  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().detail.starts_with(
      "Не удалось получить метаданные после 5 попыток: Не удалось подготовить Minecraft: missing field `"))
      << resolved.error().detail;
}

constexpr char kInstallerPath[] = "/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar";

std::string sha256_of(const std::string& bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// The loader profile the fake installer carries: the real sample when present.
std::string neoforge_profile_text() {
  std::ifstream in(std::string(VELK_TESTDATA_DIR) + "/minecraft/neoforge/21.1.77.json", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return R"({"mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher","libraries":[{"name":)"
         R"("net.neoforged:neoforge:21.1.77:client","downloads":{"artifact":{"path":)"
         R"("net/neoforged/neoforge/21.1.77/neoforge-21.1.77-client.jar","url":"","sha1":"00","size":1}}}],)"
         R"("arguments":{"game":["--fml.neoForgeVersion","21.1.77"],"jvm":["-DlibraryDirectory=${library_directory}"]}})";
}

// The game-folder paths of the profile's library jars: what the installer is to write.
std::vector<std::string> profile_library_files(const std::string& profile_text) {
  auto profile = read_neoforge_profile(profile_text);
  EXPECT_TRUE(profile) << profile.error();
  std::vector<std::string> files;
  if (!profile) return files;
  for (const Library& library : profile->libraries)
    if (library.downloads && library.downloads->artifact && library.downloads->artifact->path)
      files.push_back("libraries/" + *library.downloads->artifact->path);
  return files;
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct NeoForgeResolution : Resolution {
  std::string root() const { return profile / "minecraft"; }
  std::string jar() const { return root() + "/neoforge-21.1.77-installer.jar"; }

  void publish_installer(const std::string& bytes, const std::string& digest_text) {
    game.publish(kInstallerPath, bytes);
    game.publish(std::string(kInstallerPath) + ".sha256", digest_text);
  }
  // The requests for the installer and its digest, in order ("mirror <URL>" or "direct <path>").
  std::vector<std::string> installer_requests() const {
    std::vector<std::string> found;
    for (const std::string& entry : game.request_log())
      if (entry.find("-installer.jar") != std::string::npos) found.push_back(entry);
    return found;
  }
  // A stand-in for Java that notes being started.
  std::string recording_java() {
    const std::string script = profile / "bin/java";
    testing::write_file(script, "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
};

TEST_F(NeoForgeResolution, InstallerRunsOnceWithTheRealJvm) {
  if (!testing::have_test_jdk()) GTEST_SKIP() << "no JDK at " << VELK_TEST_JDK;
  const std::string profile_text = neoforge_profile_text();
  const std::vector<std::string> files = profile_library_files(profile_text);
  ASSERT_FALSE(files.empty());
  const std::string jar_bytes = testing::fake_installer_jar(profile_text, "ok", lines_of(files));
  publish_installer(jar_bytes, sha256_of(jar_bytes) + "\n");
  const std::string java = testing::test_jdk_tool("java");
  const ProfileManifest manifest = manifest_for("neoforge", "21.1.77");

  auto first = resolve(manifest, java);

  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->loader.mainClass, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_FALSE(first->loader.libraries.empty());
  EXPECT_FALSE(first->loader.jvmArguments.empty());
  EXPECT_FALSE(first->loader.gameArguments.empty());
  for (const std::string& file : files)
    EXPECT_TRUE(std::filesystem::is_regular_file(root() + "/" + file)) << file;
  EXPECT_EQ(testing::read_file(root() + "/.neoforge-21.1.77.installed"), "21.1.77");
  EXPECT_EQ(testing::read_file(root() + "/launcher_profiles.json"), R"({"profiles":{}})");
  EXPECT_EQ(testing::read_file(root() + "/installer-runs.txt"), "run\n");
  EXPECT_EQ(testing::read_file(jar()), jar_bytes);
  EXPECT_FALSE(std::filesystem::exists(root() + "/neoforge-21.1.77-installer.part"));
  const auto steps = resolving_steps();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(steps.end() - 2, steps.end()),
            (std::vector<std::string>{"NeoForge 21.1.77", "Установка NeoForge 21.1.77"}));

  // The second launch keeps the jar, checks it again and does not run it.
  const auto mirrored_before = game.mirrored_urls();
  auto second = resolve(manifest, java);

  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(testing::read_file(root() + "/installer-runs.txt"), "run\n");
  const auto mirrored_after = game.mirrored_urls();
  const std::vector<std::string> new_urls(mirrored_after.begin() + mirrored_before.size(),
                                          mirrored_after.end());
  const std::string installer_url = std::string("https://maven.neoforge.test") + kInstallerPath;
  EXPECT_EQ(std::count(new_urls.begin(), new_urls.end(), installer_url), 0);
  EXPECT_EQ(std::count(new_urls.begin(), new_urls.end(), installer_url + ".sha256"), 1);
}

TEST_F(NeoForgeResolution, FailingInstallerReportsItsLastFifteenLines) {
  if (!testing::have_test_jdk()) GTEST_SKIP() << "no JDK at " << VELK_TEST_JDK;
  const std::string jar_bytes = testing::fake_installer_jar(neoforge_profile_text(), "fail", "");
  publish_installer(jar_bytes, sha256_of(jar_bytes));

  auto resolved = resolve(manifest_for("neoforge", "21.1.77"), testing::test_jdk_tool("java"));

  ASSERT_FALSE(resolved);
  std::string tail;
  for (int i = 6; i <= 20; ++i) tail += (i > 6 ? "\n" : "") + ("installer error line " + std::to_string(i));
  EXPECT_EQ(resolved.error(),
            LauncherError::minecraft("NeoForge installer завершился с ошибкой (exit code: 1): " + tail));
  EXPECT_FALSE(std::filesystem::exists(root() + "/.neoforge-21.1.77.installed"));
  EXPECT_TRUE(std::filesystem::exists(root() + "/launcher_profiles.json"));
}

TEST_F(NeoForgeResolution, InstallerThatFailsItsDigestAtTheMirrorIsFetchedDirectly) {
  const std::string jar_path = profile / "scratch.jar";
  testing::write_zip(jar_path, {{"version.json", neoforge_profile_text()}});
  const std::string jar_bytes = testing::read_file(jar_path);
  publish_installer(jar_bytes, sha256_of(jar_bytes) + "\n");
  std::string wrong = jar_bytes;
  wrong[wrong.size() / 2] ^= 1;
  game.mirror_serves(kInstallerPath, wrong);
  const std::string java = recording_java();

  auto resolved = resolve(manifest_for("neoforge", "21.1.77"), java);

  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(testing::read_file(jar()), jar_bytes);
  EXPECT_TRUE(std::filesystem::exists(java + ".ran"));
  const std::string installer_url = std::string("https://maven.neoforge.test") + kInstallerPath;
  EXPECT_EQ(installer_requests(),
            (std::vector<std::string>{"mirror " + installer_url + ".sha256", "mirror " + installer_url,
                                      std::string("direct ") + kInstallerPath}));
  EXPECT_EQ(waits.waits(), std::vector<int>{500});
}

TEST_F(NeoForgeResolution, TamperedInstallerIsNeverRun) {
  const std::string jar_path = profile / "scratch.jar";
  testing::write_zip(jar_path, {{"version.json", neoforge_profile_text()}});
  const std::string jar_bytes = testing::read_file(jar_path);
  publish_installer(jar_bytes, sha256_of(jar_bytes + "tampered"));
  const std::string java = recording_java();

  auto resolved = resolve(manifest_for("neoforge", "21.1.77"), java);

  ASSERT_FALSE(resolved);
  EXPECT_EQ(display_text(resolved.error()),
            "Сетевая ошибка: Не удалось загрузить NeoForge installer после 5 попыток: Контрольная сумма не "
            "совпала для NeoForge installer");
  const std::string installer_url = std::string("https://maven.neoforge.test") + kInstallerPath;
  const std::string direct = std::string("direct ") + kInstallerPath;
  EXPECT_EQ(installer_requests(),
            (std::vector<std::string>{"mirror " + installer_url + ".sha256", "mirror " + installer_url,
                                      direct, "mirror " + installer_url, direct, "mirror " + installer_url}));
  EXPECT_FALSE(std::filesystem::exists(jar()));
  EXPECT_FALSE(std::filesystem::exists(root() + "/neoforge-21.1.77-installer.part"));
  EXPECT_FALSE(std::filesystem::exists(java + ".ran"));
  EXPECT_FALSE(std::filesystem::exists(root() + "/launcher_profiles.json"));

  // A jar left from before that no longer matches is fetched again, not run.
  testing::write_file(jar(), jar_bytes);
  auto again = resolve(manifest_for("neoforge", "21.1.77"), java);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), resolved.error());
  EXPECT_FALSE(std::filesystem::exists(java + ".ran"));
}

TEST_F(NeoForgeResolution, InstallerThatIsNoZipIsDeleted) {
  publish_installer("not a zip at all", sha256_of("not a zip at all"));
  const std::string java = recording_java();

  auto resolved = resolve(manifest_for("neoforge", "21.1.77"), java);

  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().detail.starts_with("Не удалось открыть NeoForge installer ZIP: "))
      << resolved.error().detail;
  EXPECT_FALSE(std::filesystem::exists(jar()));
  EXPECT_FALSE(std::filesystem::exists(java + ".ran"));
}

TEST_F(NeoForgeResolution, InstallerWithoutProfileOrWithABrokenOneNeverRuns) {
  struct Case {
    std::map<std::string, std::string> entries;
    std::string error_start;
  };
  const Case cases[] = {
      {{{"install_profile.json", "{}"}}, "version.json не найден в NeoForge installer: "},
      {{{"version.json", "\xff\xfe"}}, "Не удалось прочитать version.json: "},
      {{{"version.json", R"({"libraries":[]})"}},
       "Не удалось распарсить NeoForge version.json: missing field `"},
  };
  const std::string java = recording_java();
  for (const Case& c : cases) {
    const std::string jar_path = profile / "scratch.jar";
    std::filesystem::remove(jar_path);
    std::filesystem::remove(jar());
    testing::write_zip(jar_path, c.entries);
    const std::string jar_bytes = testing::read_file(jar_path);
    publish_installer(jar_bytes, sha256_of(jar_bytes));

    auto resolved = resolve(manifest_for("neoforge", "21.1.77"), java);

    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.error().detail.starts_with(c.error_start)) << resolved.error().detail;
    EXPECT_FALSE(std::filesystem::exists(java + ".ran"));
  }
}

}  // namespace
}  // namespace velk
