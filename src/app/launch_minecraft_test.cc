// A whole play flow through the command handler: prepare_profile against the loopback
// server, then launch_minecraft running the test game (packed as the client jar) with
// this machine's JDK as the profile's Java runtime.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/dispatch.h"
#include "app/update_test_support.h"
#include "downloader/sync_test_support.h"
#include "manifest_trust/canonical_json.h"
#include "minecraft/game_services.h"
#include "minecraft/install_test_support.h"
#include "minecraft/test_game_support.h"
#include "portable_update/staging.h"
#include "portable_update/update_settings.h"

namespace velk {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using testing::read_file;
using testing::RecordedEvent;
using testing::RecordingEvents;

// The name under which an answer enters the recorded sequence beside the events.
constexpr char kAnswer[] = "<answer>";

template <class F>
bool eventually(F done) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Records its one answer into the same sequence as the application's events.
class SequencedReply : public Reply {
 public:
  explicit SequencedReply(RecordingEvents& sequence) : sequence_(sequence) {}
  void resolve(std::string json) override { sequence_.emit(kAnswer, {{"ok", Json::parse(json)}}); }
  void reject(std::string json) override { sequence_.emit(kAnswer, {{"error", Json::parse(json)}}); }

 private:
  RecordingEvents& sequence_;
};

std::string sha1_of(const std::string& bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

bool is_session_event(const std::string& name) {
  return name == "minecraft-log" || name == "minecraft-exited" || name == "protected-files-changed";
}

struct LaunchThroughDispatchTest : ::testing::Test {
  void SetUp() override {
    if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
    if (!testing::have_test_jdk()) GTEST_SKIP() << "no JDK at " << VELK_TEST_JDK;
    ASSERT_NE(testing::test_game_classes(), "");
    app.events = &sequence;
    app.data_folder = [this]() -> Expected<std::string, std::string> { return dir / "data"; };
    const http::ClientOptions options = game.client_options();
    app.http_options.ca_file = options.ca_file;
    app.http_options.connect_to = options.connect_to;
    app.open_game_log_window = [this]() -> Status {
      ++log_window_opens;
      return {};
    };
    serve_runtime();
    serve_game();
  }
  // Every session has ended (readers joined) before the application goes.
  void TearDown() override {
    EXPECT_TRUE(eventually([&] { return app.play_activity->count() == 0; }));
  }

  static std::vector<std::string> served_hosts() {
    std::vector<std::string> hosts = official_game_services().mirrored_hosts();
    hosts.push_back(api_host());
    return hosts;
  }
  // The host of this build's API origin, where the download mirror lives.
  static std::string api_host() {
    const std::string origin = api_origin();
    return origin.substr(origin.find("://") + 3);
  }
  static std::string api_origin() {
    const std::string& record = build_update_settings().record_url;
    return record.substr(0, record.size() - kUpdateRecordPath.size());
  }

  // A runtime whose bin/java hands over to this machine's JDK.
  void serve_runtime() {
    const std::string java = dir / "runtime/jdk/bin/java";
    testing::write_file(java, "#!/bin/sh\nexec '" + testing::test_jdk_tool("java") + "' \"$@\"\n");
    ::chmod(java.c_str(), 0755);
    const auto tar = testing::run_process(dir / "tar", "tar",
                                          {"-czf", dir / "runtime.tar.gz", "-C", dir / "runtime", "jdk"});
    ASSERT_EQ(tar.exit_code, 0) << tar.err;
    runtime_archive = read_file(dir / "runtime.tar.gz");
    game.server().serve_bytes("/java/runtime.tar.gz", runtime_archive);
  }

  // The version list, the metadata naming TestGame as main class, the client jar
  // holding it and an empty asset index, on the build's official hosts.
  void serve_game() {
    std::map<std::string, std::string> classes;
    for (const auto& entry : std::filesystem::directory_iterator(testing::test_game_classes()))
      classes[entry.path().filename().string()] = read_file(entry.path().string());
    const std::string jar_path = dir / "client.jar";
    testing::write_zip(jar_path, classes);
    const std::string jar = read_file(jar_path);
    const std::string index = R"({"objects":{}})";
    const GameServices& hosts = official_game_services();
    const std::string meta = "https://" + hosts.metadata_host;
    dump_path = dir / "dump.txt";
    const Json game_arguments = {"--username",        "${auth_player_name}", "--version",
                                 "${version_name}",   "out:started\\r\\n",   "err:warn\\n",
                                 "dump:" + dump_path, "out:ready\\n",        "sleep"};
    const Json metadata = {
        {"id", "1.20.1"},
        {"type", "release"},
        {"mainClass", "TestGame"},
        {"downloads",
         {{"client",
           {{"url", "https://" + hosts.data_host + "/v1/objects/c/client.jar"},
            {"sha1", sha1_of(jar)},
            {"size", jar.size()}}}}},
        {"assetIndex",
         {{"id", "5"},
          {"url", meta + "/v1/packages/i/5.json"},
          {"sha1", sha1_of(index)},
          {"size", index.size()}}},
        {"assets", "5"},
        {"libraries", Json::array()},
        {"arguments", {{"game", game_arguments}, {"jvm", Json::array()}}},
    };
    const Json list = {
        {"latest", Json::object()},
        {"versions",
         {{{"id", "1.20.1"}, {"type", "release"}, {"url", meta + "/v1/packages/m/1.20.1.json"}}}}};
    game.publish("/mc/game/version_manifest_v2.json", list.dump());
    game.publish("/v1/packages/m/1.20.1.json", metadata.dump());
    game.publish("/v1/objects/c/client.jar", jar);
    game.publish("/v1/packages/i/5.json", index);
    game.server().serve_bytes("/files/a.jar", mod);
  }

  Json envelope() {
    const Json manifest = {
        {"schemaVersion", 1},
        {"profileId", "play"},
        {"profileVersion", "3"},
        {"publishedAt", "2026-12-01T00:00:00Z"},
        {"channel", "stable"},
        {"minecraftVersion", "1.20.1"},
        {"loader", {{"type", "vanilla"}, {"version", "1.20.1"}}},
        {"java",
         {{"majorVersion", 17},
          {"distribution", "test"},
          {"downloadId", "machine-jdk"},
          {"downloads",
           {{{"id", "machine-jdk"},
             {"platform", {{"os", "linux"}, {"arch", "x86_64"}}},
             {"url", game.server().url("/java/runtime.tar.gz")},
             {"sha256", testing::sha256_of(runtime_archive)},
             {"size", runtime_archive.size()},
             {"archive", "tar.gz"},
             {"executablePath", "bin/java"},
             {"vendor", "test"},
             {"releaseName", "test"}}}}}},
        {"server", {{"host", "play.zorvek.example"}, {"port", 25565}, {"proxyRequired", false}}},
        {"memory", {{"minimumMb", 64}, {"recommendedMb", 128}, {"maximumMb", 256}}},
        {"files",
         {{{"path", "mods/a.jar"},
           {"size", mod.size()},
           {"sha256", testing::sha256_of(mod)},
           {"url", game.server().url("/files/a.jar")},
           {"type", "mod"},
           {"policy", "managed"}}}},
        {"protectedDirectories", {"mods"}},
        {"compatibility", {{{"os", "any"}, {"arch", "any"}}}},
        {"updatePolicy",
         {{"quarantineUnknown", false}, {"verifyWhileRunning", false}, {"forceUpdate", false}}},
    };
    const auto read = read_profile_manifest_value(manifest);
    EXPECT_TRUE(read) << read.error();
    return {{"manifest", manifest},
            {"signature",
             testing::base64_of(testing::ed25519_sign(VELK_DEV_KEY_FILE, serialize_profile_manifest(*read)))},
            {"algorithm", "Ed25519"},
            {"keyId", "velk-dev-key"}};
  }

  // Dispatches one call and answers its answer payload ({"ok": ...} or {"error": ...}).
  Json call(const std::string& name, Json arguments) {
    const size_t before = sequence.payloads(kAnswer).size();
    EXPECT_TRUE(
        dispatch_command(app, name, std::move(arguments), std::make_shared<SequencedReply>(sequence)));
    EXPECT_TRUE(eventually([&] { return sequence.payloads(kAnswer).size() > before; })) << name;
    const auto answers = sequence.payloads(kAnswer);
    return answers.size() > before ? answers[before] : Json("no answer");
  }

  Json launch_arguments(const Json& prepared) {
    return {{"envelope", envelope()},
            {"profileDirectory", prepared.at("profileDir")},
            {"javaPath", prepared.at("javaPath")},
            {"username", "Steve"},
            {"uuid", "0f3c1a2b-0000-4000-8000-00000000abcd"},
            {"gameSessionToken", std::string(40, 's')},
            {"clientNonce", std::string(64, 'e')},
            {"memoryMb", 128},
            {"showLogs", true},
            {"disabledOptionalFiles", Json::array()},
            {"windowWidth", nullptr},
            {"windowHeight", nullptr},
            {"fullscreen", true},
            {"additionalJvmArguments", ""},
            {"autoConnect", true}};
  }

  bool has_line(const std::string& stream, const std::string& text) const {
    for (const Json& payload : sequence.payloads("minecraft-log"))
      if (payload == Json{{"stream", stream}, {"line", text}}) return true;
    return false;
  }

  testing::TempDir dir;
  testing::FakeGameServer game{served_hosts()};
  RecordingEvents sequence;  // the events and the answers, in the order they came
  Application app;
  int log_window_opens = 0;
  std::string runtime_archive;
  std::string mod = testing::pattern(3000);
  std::string dump_path;
};

TEST_F(LaunchThroughDispatchTest, PreparesLaunchesWatchesAndRefusesATamperedProfile) {
  const Json prepared = call("prepare_profile", {{"envelope", envelope()},
                                                 {"requestedDirectory", nullptr},
                                                 {"bandwidthLimitKbps", 0},
                                                 {"disabledOptionalFiles", Json::array()}});
  ASSERT_TRUE(prepared.contains("ok")) << prepared;
  const std::string profile = prepared["ok"]["profileDir"];
  EXPECT_EQ(profile, dir / "data/profiles/play");
  app.game_logs.push({"stdout", "a line of the game before"});

  sequence.clear();
  const Json launched = call("launch_minecraft", launch_arguments(prepared["ok"]));
  ASSERT_TRUE(launched.contains("ok")) << launched;
  ASSERT_TRUE(launched["ok"].is_number_unsigned()) << launched;
  const auto pid = launched["ok"].get<pid_t>();
  EXPECT_EQ(log_window_opens, 1);
  // The two streams are read apart, so each is waited for.
  ASSERT_TRUE(eventually([&] { return has_line("stdout", "ready") && has_line("stderr", "warn"); }))
      << "the game did not come up";
  EXPECT_EQ(::kill(pid, 0), 0) << "the answer names the running game";

  // The session's events come only after the answer.
  const auto events = sequence.events();
  const auto answer = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == kAnswer; });
  const auto first_session = std::find_if(events.begin(), events.end(),
                                          [](const RecordedEvent& e) { return is_session_event(e.name); });
  EXPECT_LT(answer - events.begin(), first_session - events.begin());
  EXPECT_TRUE(has_line("stdout", "started"));
  EXPECT_TRUE(has_line("stderr", "warn"));

  // The buffer holds this game's lines only, stdout in order.
  std::vector<std::string> buffered_stdout;
  for (const GameLogLine& line : app.game_logs.snapshot())
    if (line.stream == "stdout") buffered_stdout.push_back(line.line);
  EXPECT_EQ(buffered_stdout, (std::vector<std::string>{"started", "ready"}));
  EXPECT_EQ(app.game_logs.snapshot().size(), 3u);

  // The game got the launcher's options after its own arguments, and the five variables.
  const std::string dump = read_file(dump_path);
  const std::string tail =
      "arg\tsleep\narg\t--fullscreen\narg\t--quickPlayMultiplayer\narg\tplay.zorvek.example:25565\n";
  EXPECT_NE(dump.find(tail), std::string::npos) << dump;
  EXPECT_NE(dump.find("arg\t--username\narg\tSteve\n"), std::string::npos) << dump;
  for (const std::string& variable :
       {"VELK_API_URL=" + api_origin(), "VELK_GAME_SESSION=" + std::string(40, 's'),
        "VELK_GAME_NONCE=" + std::string(64, 'e'), std::string("VELK_PROFILE_ID=play"),
        std::string("VELK_PROFILE_VERSION=3")})
    EXPECT_NE(dump.find("\nenv\t" + variable + "\n"), std::string::npos) << variable;
  EXPECT_NE(dump.find("\ncwd\t" + profile + "\n"), std::string::npos);

  // The launch's own hold has ended with its answer; the session's lasts until its watcher ends.
  EXPECT_TRUE(eventually([&] { return app.play_activity->count() == 1; }));

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return !sequence.payloads("minecraft-exited").empty(); }));
  EXPECT_EQ(sequence.payloads("minecraft-exited"), (std::vector<Json>{{{"exitCode", 128 + SIGKILL}}}));
  ASSERT_TRUE(eventually([&] { return app.play_activity->count() == 0; }));
  EXPECT_EQ(read_file(profile + "/logs/minecraft-latest.log"), "started\nready\n");
  EXPECT_EQ(read_file(profile + "/logs/minecraft-error-latest.log"), "warn\n");
  EXPECT_TRUE(sequence.payloads("protected-files-changed").empty()) << "no verification while running";

  // A protected file changed between games: the start is refused, the last game's output stays.
  testing::write_file(profile + "/mods/a.jar", "tampered");
  sequence.clear();
  const Json refused = call("launch_minecraft", launch_arguments(prepared["ok"]));
  EXPECT_EQ(refused, (Json{{"error",
                            "Не удалось подготовить Minecraft: Обнаружено изменение защищённых файлов. "
                            "Подозрительные файлы изолированы; повторите запуск после проверки профиля."}}));
  EXPECT_EQ(sequence.payloads("protected-files-changed"),
            (std::vector<Json>{{{"paths", {"mods/a.jar"}}, {"terminated", false}}}));
  EXPECT_EQ(app.game_logs.snapshot().size(), 3u);
  EXPECT_EQ(read_file(profile + "/logs/minecraft-latest.log"), "started\nready\n");
  // The refused launch held the launcher until it had answered, and no longer.
  EXPECT_TRUE(eventually([&] { return app.play_activity->count() == 0; }));
}

// An update whose download ends while a play press is being prepared, and whose swap would
// then end the game the press started: the launcher neither starts the staged copy nor exits
// until the game has ended, and refuses presses from then on.
TEST_F(LaunchThroughDispatchTest, AnUpdateWaitsForThePlayPressAndItsGame) {
  std::mutex mutex;
  std::vector<size_t> exits_seen_at_start;  // the games that had ended when the swap started
  std::vector<int> exit_codes;
  UpdateRuntime runtime;
  runtime.running_executable = [this]() -> Result<std::string> { return dir / "install/velk-launcher"; };
  runtime.local_data_folder = [this]() -> Expected<std::string, std::string> { return dir / "local"; };
  runtime.start_process = [&](int, const std::string&, const std::vector<std::string>&) -> Status {
    std::lock_guard lock(mutex);
    exits_seen_at_start.push_back(sequence.payloads("minecraft-exited").size());
    return {};
  };
  app.request_exit = [&](int code) {
    std::lock_guard lock(mutex);
    exit_codes.push_back(code);
  };
  const auto started = [&] {
    std::lock_guard lock(mutex);
    return exits_seen_at_start;
  };
  const auto exited = [&] {
    std::lock_guard lock(mutex);
    return exit_codes;
  };
  testing::write_launcher(dir / "install/velk-launcher");
  const std::string payload = testing::elf_payload(1'000'000);
  game.server().serve_stall("/files/velk-update", payload, payload.size() / 2);
  app.pending_update.replace(testing::signed_record(testing::newer_launcher_version(), "n",
                                                    api_origin() + "/files/velk-update",
                                                    testing::sha256_of(payload), payload.size()));

  std::atomic<bool> installed = false;
  std::atomic<pid_t> game_pid = 0, late_game_pid = 0;
  Status install;
  std::jthread installer([&] {
    install = install_launcher_update(app, app.pending_update, runtime);
    installed = true;
  });
  // On a failed assertion, ends the games this test started and lets the install end before its
  // thread is joined, even when an activity was counted and never ended: the test then fails
  // rather than waiting for the time-out.
  const std::shared_ptr<void> unblock(nullptr, [&](void*) {
    game.server().release("/files/velk-update");
    app.page_play_flows.end_all();
    for (const pid_t pid : {game_pid.load(), late_game_pid.load()})
      if (pid != 0) ::kill(pid, SIGKILL);
    if (!eventually([&] { return installed.load(); }))
      while (app.play_activity->count() > 0) app.play_activity->end();
  });
  ASSERT_TRUE(eventually([&] { return !game.server().requests("/files/velk-update").empty(); }));

  // The press begins while the download runs, and its preparation ends after the download.
  EXPECT_EQ(call("begin_play_flow", nullptr), (Json{{"ok", nullptr}}));
  const Json prepared = call("prepare_profile", {{"envelope", envelope()},
                                                 {"requestedDirectory", nullptr},
                                                 {"bandwidthLimitKbps", 0},
                                                 {"disabledOptionalFiles", Json::array()}});
  ASSERT_TRUE(prepared.contains("ok")) << prepared;
  game.server().release("/files/velk-update");
  ASSERT_TRUE(eventually([&] { return installed || !sequence.payloads("launcher-update-waiting").empty(); }));
  EXPECT_EQ(sequence.payloads("launcher-update-waiting"), std::vector<Json>{Json::object()});
  EXPECT_FALSE(installed) << "the update did not wait for the press";
  EXPECT_TRUE(started().empty());

  const Json launched = call("launch_minecraft", launch_arguments(prepared["ok"]));
  ASSERT_TRUE(launched.contains("ok")) << launched;
  game_pid = launched["ok"].get<pid_t>();
  EXPECT_EQ(call("end_play_flow", nullptr), (Json{{"ok", nullptr}}));
  ASSERT_TRUE(eventually([&] { return has_line("stdout", "ready"); })) << "the game did not come up";
  EXPECT_TRUE(started().empty()) << "the swap started while the game ran";
  EXPECT_TRUE(exited().empty());

  ASSERT_EQ(::kill(game_pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return installed.load(); }))
      << "the update still waits once the game has ended, with " << app.play_activity->count()
      << " activities counted";
  installer.join();
  ASSERT_TRUE(install) << install.error();
  EXPECT_EQ(started(), std::vector<size_t>{1}) << "started once, after the game had ended";
  EXPECT_EQ(exited(), std::vector<int>{0});
  EXPECT_EQ(read_file(staging_paths(dir / "local/updates", testing::newer_launcher_version()).staged),
            payload);

  // The launcher is leaving: a press now is refused with the text the page shows.
  const Json leaving = {{"error",
                         "Ошибка безопасного обновления лаунчера: лаунчер перезапускается, чтобы установить "
                         "обновление; запустите игру после перезапуска"}};
  EXPECT_EQ(call("begin_play_flow", nullptr), leaving);
  EXPECT_EQ(call("prepare_profile", {{"envelope", envelope()},
                                     {"requestedDirectory", nullptr},
                                     {"bandwidthLimitKbps", 0},
                                     {"disabledOptionalFiles", Json::array()}}),
            leaving);
  const Json late_launch = call("launch_minecraft", launch_arguments(prepared["ok"]));
  if (late_launch.contains("ok")) late_game_pid = late_launch["ok"].get<pid_t>();
  EXPECT_EQ(late_launch, leaving);
}

// A page that loads anew (after its web process died) ends the presses of the page before it,
// but a preparation that one began is still running: it holds the launcher by itself until it
// has answered, so an update cannot end the launcher under it.
TEST_F(LaunchThroughDispatchTest, APreparationHoldsTheLauncherAfterThePageThatBeganItReloads) {
  game.server().serve_stall("/files/a.jar", mod, mod.size() / 2);
  const std::shared_ptr<void> unblock(nullptr, [&](void*) { game.server().release("/files/a.jar"); });
  EXPECT_EQ(call("begin_play_flow", nullptr), (Json{{"ok", nullptr}}));
  const size_t answers = sequence.payloads(kAnswer).size();
  ASSERT_TRUE(dispatch_command(app, "prepare_profile",
                               {{"envelope", envelope()},
                                {"requestedDirectory", nullptr},
                                {"bandwidthLimitKbps", 0},
                                {"disabledOptionalFiles", Json::array()}},
                               std::make_shared<SequencedReply>(sequence)));
  ASSERT_TRUE(eventually([&] { return !game.server().requests("/files/a.jar").empty(); }));
  EXPECT_EQ(app.play_activity->count(), 2) << "the press and its preparation";

  EXPECT_EQ(call("bootstrap_launcher", nullptr), (Json{{"ok", nullptr}}));
  EXPECT_EQ(app.play_activity->count(), 1) << "the preparation still running holds the launcher";
  EXPECT_EQ(sequence.payloads(kAnswer).size(), answers + 1) << "the preparation has not answered yet";

  game.server().release("/files/a.jar");
  ASSERT_TRUE(eventually([&] { return sequence.payloads(kAnswer).size() > answers + 1; }));
  const Json prepared = sequence.payloads(kAnswer).at(answers + 1);
  EXPECT_TRUE(prepared.contains("ok") && prepared["ok"].contains("profileDir")) << prepared;
  EXPECT_TRUE(eventually([&] { return app.play_activity->count() == 0; }));
}

}  // namespace
}  // namespace velk
