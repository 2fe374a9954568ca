// Runs the built velk-cli against the loopback test server, the way CI and
// developers drive the back end without a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "downloader/sync_test_support.h"
#include "manifest_trust/canonical_json.h"
#include "testing/dev_signer.h"
#include "testing/run_process.h"
#include "testing/small_volume.h"

namespace velk {
namespace {

using Json = nlohmann::json;
using testing::pattern;

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  // Unlike a lenient parse, this throws on a line that is not JSON, which fails the test.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// A signed envelope of a Linux profile whose runtime archive and files the test server serves.
Json signed_envelope(testing::TestServer& server, const std::string& archive, const Json& files) {
  // The runtime entry carries the archive's SHA-256 and size, so the CLI checks the served bytes
  // against them. Only the files list changes from one test to another.
  const Json manifest = {
      {"schemaVersion", 1},
      {"profileId", "cli-profile"},
      {"profileVersion", "7"},
      {"publishedAt", "2026-12-01T00:00:00Z"},
      {"channel", "stable"},
      {"minecraftVersion", "1.20.1"},
      {"loader", {{"type", "vanilla"}, {"version", "1.20.1"}}},
      {"java",
       {{"majorVersion", 17},
        {"distribution", "test"},
        {"downloadId", "test-jdk"},
        {"downloads",
         {{{"id", "test-jdk"},
           {"platform", {{"os", "linux"}, {"arch", "x86_64"}}},
           {"url", server.url("/java/runtime.tar.gz")},
           {"sha256", testing::sha256_of(archive)},
           {"size", archive.size()},
           {"archive", "tar.gz"},
           {"executablePath", "bin/java"},
           {"vendor", "test"},
           {"releaseName", "test"}}}}}},
      {"server", {{"host", "play.zorvek.example"}, {"port", 25565}, {"proxyRequired", false}}},
      {"memory", {{"minimumMb", 1024}, {"recommendedMb", 2048}, {"maximumMb", 4096}}},
      {"files", files},
      {"compatibility", {{{"os", "any"}, {"arch", "any"}}}},
      {"updatePolicy", {{"quarantineUnknown", false}, {"verifyWhileRunning", false}, {"forceUpdate", false}}},
  };
  // The signature is computed over the serialized typed manifest, not this JSON. A manifest the
  // reader rejects fails the test and yields null.
  const auto read = read_profile_manifest_value(manifest);
  if (!read) {
    ADD_FAILURE() << read.error();
    return Json();
  }
  // Signed with the development key file and published under the key id velk-dev-key.
  return {{"manifest", manifest},
          {"signature",
           testing::base64_of(testing::ed25519_sign(VELK_DEV_KEY_FILE, serialize_profile_manifest(*read)))},
          {"algorithm", "Ed25519"},
          {"keyId", "velk-dev-key"}};
}

// A stand-in runtime, served as the profile's Java archive: the search only needs bin/java to be
// a regular file.
std::string serve_runtime(const testing::TempDir& dir, testing::TestServer& server) {
  // The script only needs to exist as a regular file at bin/java.
  testing::write_file(dir / "runtime/jdk/bin/java", "#!/bin/sh\necho java\n");
  // Packing the jdk directory puts jdk/bin/java in the archive; the CLI later reports it as
  // runtimes/test-jdk/jdk/bin/java.
  const auto tar = testing::run_process(dir / "tar", "tar",
                                        {"-czf", dir / "runtime.tar.gz", "-C", dir / "runtime", "jdk"});
  EXPECT_EQ(tar.exit_code, 0) << tar.err;
  const std::string archive = testing::read_file(dir / "runtime.tar.gz");
  server.serve_bytes("/java/runtime.tar.gz", archive);
  return archive;
}

TEST(VelkCliTest, PreparesAProfileFromTheTestServer) {
  if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
  testing::TempDir dir;
  testing::TestServer server;

  const std::string archive = serve_runtime(dir, server);
  // The mod's size and SHA-256 go into the manifest entry below, and the CLI checks the downloaded
  // bytes against them.
  const std::string mod = pattern(5000);
  server.serve_bytes("/files/a.jar", mod);

  const Json envelope = signed_envelope(server, archive,
                                        Json::array({{{"path", "mods/a.jar"},
                                                      {"size", mod.size()},
                                                      {"sha256", testing::sha256_of(mod)},
                                                      {"url", server.url("/files/a.jar")},
                                                      {"type", "mod"},
                                                      {"policy", "managed"}}}));
  // The same argument object is reused for every prepare run in this test.
  const Json arguments = {{"envelope", envelope},
                          {"requestedDirectory", nullptr},
                          {"bandwidthLimitKbps", 0},
                          {"disabledOptionalFiles", Json::array()}};

  ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  // --ca-file makes the CLI trust the test server's certificate.
  const auto run = testing::run_process(dir / "cli", VELK_CLI_TOOL,
                                        {"--ca-file", server.ca_file(), "prepare_profile", arguments.dump()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::vector<Json> lines = json_lines(run.out);
  ASSERT_FALSE(lines.empty());

  // The data folder is XDG_DATA_HOME plus the launcher's own folder name.
  const std::string data = dir / "xdg/ru.zorvek.launcher";
  // The answer is the last line; it must match exactly, including the space after the colon and
  // the trailing newline.
  const std::string last = run.out.substr(run.out.rfind("{\"ok\""));
  EXPECT_EQ(last, "{\"ok\": {\"profileDir\":\"" + data + "/profiles/cli-profile\",\"javaPath\":\"" + data +
                      "/runtimes/test-jdk/jdk/bin/java\"}}\n");
  // Each line is the envelope, then the payload with its members in their defined order.
  std::istringstream raw_lines(run.out);
  // Checks every line before the answer. ordered_json keeps members in the order they were
  // printed, so key order can be compared.
  for (std::string raw; std::getline(raw_lines, raw) && !raw.starts_with("{\"ok\"");) {
    const auto line = nlohmann::ordered_json::parse(raw);
    std::vector<std::string> keys;
    for (const auto& item : line.items()) keys.push_back(item.key());
    for (const auto& item : line["payload"].items()) keys.push_back(item.key());
    std::vector<std::string> expected = {"event",          "payload",    "stage",          "currentFile",
                                         "completedBytes", "totalBytes", "completedFiles", "totalFiles"};
    // bytesPerSecond is optional and, when present, comes last.
    if (line["payload"].contains("bytesPerSecond")) expected.push_back("bytesPerSecond");
    EXPECT_EQ(keys, expected) << raw;
  }
  std::vector<std::string> stages;
  // i + 1 skips the final answer line. Repeated stages are collapsed, so java-verifying appears
  // twice only because java-downloading separates the two runs of it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_EQ(lines[i]["event"], "launcher-progress") << lines[i];
    const std::string stage = lines[i]["payload"]["stage"];
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"downloading", "ready", "java-waiting", "java-verifying",
                                              "java-downloading", "java-verifying", "java-extracting",
                                              "java-ready"}));
  EXPECT_EQ(testing::read_file(data + "/profiles/cli-profile/mods/a.jar"), mod);
  // The diagnostic log is written under logs in the data folder, and a completed prepare adds this
  // line.
  EXPECT_NE(
      testing::read_file(data + "/logs/velk-launcher-diagnostic.log").find("[VL-PREP-200] phase=complete"),
      std::string::npos);

  // Unchanged: nothing is downloaded again, the runtime is reused.
  const auto again = testing::run_process(
      dir / "cli2", VELK_CLI_TOOL, {"--ca-file", server.ca_file(), "prepare_profile", arguments.dump()});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  // One request per file across both runs means the second run downloaded nothing.
  EXPECT_EQ(server.requests("/files/a.jar").size(), 1u);
  EXPECT_EQ(server.requests("/java/runtime.tar.gz").size(), 1u);

  // A full repair re-verifies every file and consumes its marker.
  const auto repair = testing::run_process(dir / "cli3", VELK_CLI_TOOL, {"request_full_repair"});
  // request_full_repair needs no arguments or server. It answers null and leaves a marker file.
  ASSERT_EQ(repair.out, "{\"ok\": null}\n") << repair.err;
  ASSERT_TRUE(std::filesystem::exists(data + "/full-repair-requested"));
  // Overwriting the mod means only a re-verification can bring its bytes back.
  testing::write_file(data + "/profiles/cli-profile/mods/a.jar", "tampered");
  const auto repaired = testing::run_process(
      dir / "cli4", VELK_CLI_TOOL, {"--ca-file", server.ca_file(), "prepare_profile", arguments.dump()});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.out << repaired.err;
  // The repair consumes the marker, so a later prepare goes back to the normal check.
  EXPECT_FALSE(std::filesystem::exists(data + "/full-repair-requested"));
  EXPECT_EQ(testing::read_file(data + "/profiles/cli-profile/mods/a.jar"), mod);

  // An argument error is answered exactly as the page would receive it.
  const auto bad = testing::run_process(dir / "cli-bad", VELK_CLI_TOOL, {"prepare_profile", "{}"});
  // A rejected command exits with 1; exit code 2 is used for the CLI's own argument errors.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(
      bad.out,
      "{\"error\": \"invalid args `envelope` for command `prepare_profile`: command prepare_profile missing "
      "required key envelope\"}\n");
}

// As a player whose disk fills while the runtime is unpacked: the answer names the cause, no
// runtime is left to be reused, and once there is room the next prepare unpacks it whole.
TEST(VelkCliTest, ARuntimeUnpackedOnAFullDiskFailsWithTheCauseAndIsUnpackedAgain) {
  if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
  // Before anything starts a thread: the program inherits this thread's view of the mounts.
  testing::SmallVolume volume(1024 * 1024);
  // Skips where a small file system cannot be mounted, giving the reason.
  if (!volume.mounted()) GTEST_SKIP() << "no small file system: " << volume.why_not();
  testing::TempDir dir;
  testing::TestServer server;
  // 3 MiB that pack into a few KiB, without a zero byte, so padding shows.
  std::string modules;
  // Repeats lines "modules 0" to "modules 999" until 3 MiB; the repetition compresses to a small
  // archive.
  for (int i = 0; modules.size() < 3u * 1024 * 1024; ++i)
    modules += "modules " + std::to_string(i % 1000) + "\n";
  testing::write_file(dir / "runtime/jdk/bin/java", "#!/bin/sh\necho java\n");
  testing::write_file(dir / "runtime/jdk/lib/modules", modules);
  const auto tar = testing::run_process(dir / "tar", "tar",
                                        {"-czf", dir / "runtime.tar.gz", "-C", dir / "runtime", "jdk"});
  ASSERT_EQ(tar.exit_code, 0) << tar.err;
  const std::string archive = testing::read_file(dir / "runtime.tar.gz");
  // The unpacked 3 MiB cannot fit on the 1 MiB volume, so the unpack fails partway.
  ASSERT_LT(archive.size(), 256u * 1024);
  server.serve_bytes("/java/runtime.tar.gz", archive);
  const Json arguments = {{"envelope", signed_envelope(server, archive, Json::array())},
                          {"requestedDirectory", nullptr},
                          {"bandwidthLimitKbps", 0},
                          {"disabledOptionalFiles", Json::array()}};
  ::setenv("XDG_DATA_HOME", (volume / "xdg").c_str(), 1);
  // Where the runtime would be installed on the small volume.
  const std::string runtime = volume / "xdg/ru.zorvek.launcher/runtimes/test-jdk";

  const auto full = testing::run_process(
      dir / "cli", VELK_CLI_TOOL, {"--ca-file", server.ca_file(), "prepare_profile", arguments.dump()});
  EXPECT_EQ(full.exit_code, 1) << full.out << full.err;
  // The answer is the rejection text, ending with the write failure and OS error 28.
  EXPECT_EQ(full.out.substr(full.out.rfind("{\"")),
            "{\"error\": \"Архив Java повреждён или небезопасен: Write failed: No space left on device (os "
            "error 28)\"}\n");
  // Neither the runtime nor its .extracting work directory remains, so nothing half unpacked can
  // be reused.
  EXPECT_FALSE(std::filesystem::exists(runtime));
  EXPECT_FALSE(std::filesystem::exists(volume / "xdg/ru.zorvek.launcher/runtimes/.test-jdk.extracting"));

  // Growing the volume to 64 MiB leaves room for the whole 3 MiB runtime.
  ASSERT_TRUE(volume.grow(64 * 1024 * 1024));
  const auto freed = testing::run_process(
      dir / "cli2", VELK_CLI_TOOL, {"--ca-file", server.ca_file(), "prepare_profile", arguments.dump()});
  ASSERT_EQ(freed.exit_code, 0) << freed.out << freed.err;
  EXPECT_NE(freed.out.find("\"javaPath\":\"" + runtime + "/jdk/bin/java\""), std::string::npos) << freed.out;
  // Compared byte for byte. The content has no zero byte, so any zero-filled region would differ.
  EXPECT_TRUE(testing::read_file(runtime + "/jdk/lib/modules") == modules) << "every byte is the archive's";
  EXPECT_EQ(server.requests("/java/runtime.tar.gz").size(), 1u) << "the cached archive is unpacked again";
}

// A manifest of thousands of files does not fit in one command-line argument (Linux caps one at
// 128 KiB); "-" reads the arguments from standard input.
TEST(VelkCliTest, ReadsLargeArgumentsFromStandardInput) {
  if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
  testing::TempDir dir;
  testing::TestServer server;
  const std::string archive = serve_runtime(dir, server);
  const std::string mod = pattern(300);
  server.serve_bytes("/files/shared.jar", mod);
  Json files = Json::array();
  // 1500 entries with long paths push the JSON past 128 KiB, as asserted below.
  constexpr int kFiles = 1500;
  // Every entry points at the same URL with the same size and hash, so one served file backs all
  // of them.
  for (int n = 0; n < kFiles; ++n)
    files.push_back({{"path", "mods/library-with-a-long-descriptive-name-" + std::to_string(n) + ".jar"},
                     {"size", mod.size()},
                     {"sha256", testing::sha256_of(mod)},
                     {"url", server.url("/files/shared.jar")},
                     {"type", "mod"},
                     {"policy", "managed"}});
  const Json arguments = {{"envelope", signed_envelope(server, archive, files)},
                          {"requestedDirectory", nullptr},
                          {"bandwidthLimitKbps", 0},
                          {"disabledOptionalFiles", Json::array()}};
  const std::string text = arguments.dump();
  ASSERT_GT(text.size(), 128u * 1024u);

  ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  // text is given to the process on standard input, matching the "-" argument.
  const auto run = testing::run_process(dir / "cli", VELK_CLI_TOOL,
                                        {"--ca-file", server.ca_file(), "prepare_profile", "-"}, text);
  // Only the last 2000 characters of the long output are shown on failure.
  ASSERT_EQ(run.exit_code, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0) << run.err;
  const std::string profile = dir / "xdg/ru.zorvek.launcher/profiles/cli-profile";
  EXPECT_NE(run.out.find("{\"ok\": {\"profileDir\":\"" + profile + "\""), std::string::npos);
  size_t installed = 0;
  // Counts files whose bytes equal the mod; all 1500 must be installed.
  for (const auto& entry : std::filesystem::directory_iterator(profile + "/mods"))
    installed += testing::read_file(entry.path()) == mod;
  EXPECT_EQ(installed, static_cast<size_t>(kFiles));

  // Standard input that is not JSON is refused like an argument that is not.
  const auto bad =
      testing::run_process(dir / "cli-bad", VELK_CLI_TOOL, {"prepare_profile", "-"}, "{\"envelope\":");
  // Arguments that fail to parse make the CLI exit with 2, before any command runs.
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "velk-cli: the arguments are not JSON\n");
}

}  // namespace
}  // namespace velk
