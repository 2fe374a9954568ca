#include "minecraft/game_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "minecraft/game_output.h"
#include "minecraft/install_and_launch.h"
#include "minecraft/test_game_support.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::read_file;
using testing::RecordingEvents;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);

// Waits until `done` holds, or the patience runs out; answers `done()`.
template <class F>
bool eventually(F done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

bool has_line(const RecordingEvents& events, const std::string& text) {
  for (const auto& payload : events.payloads("minecraft-log"))
    if (payload.at("line") == text) return true;
  return false;
}

struct GameSessionTest : ::testing::Test {
  void SetUp() override {
    if (!testing::have_test_jdk()) GTEST_SKIP() << "no JDK at " << VELK_TEST_JDK;
    ASSERT_NE(testing::test_game_classes(), "");
    std::filesystem::create_directories(profile);
  }
  // Every session started here has ended (its readers joined) before the fixture goes.
  void TearDown() override {
    EXPECT_TRUE(eventually([&] { return events.use_count() == 1; }));
  }

  TempDir dir;
  std::string profile = dir / "profile";
  ProfileManifest manifest = [] {
    ProfileManifest m;
    m.profileId = "main";
    m.profileVersion = "7";
    return m;
  }();
  BlockingPool pool{4};
  GameLogState logs;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  RecordingEvents launch_events;

  GameStartRequest request(const std::vector<std::string>& steps) {
    GameStartRequest r;
    r.java_path = testing::test_jdk_tool("java");
    r.profile_directory = profile;
    r.manifest = &manifest;
    r.arguments = {"-cp", testing::test_game_classes(), "TestGame"};
    r.arguments.insert(r.arguments.end(), steps.begin(), steps.end());
    r.identity = {std::string(40, 't'), std::string(32, 'n'), "https://api.test"};
    r.events = &launch_events;
    r.session_events = events;
    r.logs = &logs;
    r.pool = &pool;
    return r;
  }

  // The exitCode of the one `minecraft-exited` event, once it has come.
  nlohmann::json exit_code() {
    EXPECT_TRUE(eventually([&] { return !events->payloads("minecraft-exited").empty(); }));
    const auto exits = events->payloads("minecraft-exited");
    if (exits.size() != 1) return "no single minecraft-exited";
    return exits[0].at("exitCode");
  }
};

TEST_F(GameSessionTest, ReportsExitCodesAndSignalDeaths) {
  const struct {
    std::string step;
    int code;
  } cases[] = {{"exit:0", 0}, {"exit:1", 1}, {"exit:255", 255}, {"signal:KILL", 128 + SIGKILL}};
  for (const auto& c : cases) {
    events->clear();
    auto pid = start_game(request({"out:hello\\r\\n", "err:oops", c.step}));
    ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
    EXPECT_GT(*pid, 0u);
    EXPECT_EQ(exit_code(), c.code) << c.step;
    ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
    EXPECT_EQ(read_file(profile + "/logs/" + std::string(kGameStdoutLogName)), "hello\n") << c.step;
    EXPECT_EQ(read_file(profile + "/logs/" + std::string(kGameStderrLogName)), "oops\n") << c.step;
    std::vector<GameLogLine> buffered = logs.snapshot();  // the two streams interleave by arrival
    std::sort(buffered.begin(), buffered.end(), [](auto& x, auto& y) { return x.stream > y.stream; });
    EXPECT_EQ(buffered, (std::vector<GameLogLine>{{"stdout", "hello"}, {"stderr", "oops"}})) << c.step;
  }
  EXPECT_TRUE(launch_events.events().empty());
}

TEST_F(GameSessionTest, TheGameSeesTheFiveVariablesOnceAndRunsInTheProfile) {
  ::setenv("VELK_API_URL", "https://inherited.test", 1);
  ::setenv("VELK_GAME_NONCE", "inherited", 1);
  ::setenv("VELK_SESSION_TEST_MARK", "kept", 1);
  const std::string dump_path = dir / "dump.txt";
  auto pid = start_game(request({"dump:" + dump_path}));
  ::unsetenv("VELK_API_URL");
  ::unsetenv("VELK_GAME_NONCE");
  ::unsetenv("VELK_SESSION_TEST_MARK");
  ASSERT_TRUE(pid);
  EXPECT_EQ(exit_code(), 0);

  std::vector<std::string> velk;
  const std::string dump = read_file(dump_path);
  for (size_t at = dump.find("\nenv\tVELK_"); at != std::string::npos; at = dump.find("\nenv\tVELK_", at + 1))
    velk.push_back(dump.substr(at + 5, dump.find('\n', at + 1) - at - 5));
  EXPECT_EQ(velk, (std::vector<std::string>{
                      "VELK_API_URL=https://api.test", "VELK_GAME_NONCE=" + std::string(32, 'n'),
                      "VELK_GAME_SESSION=" + std::string(40, 't'), "VELK_PROFILE_ID=main",
                      "VELK_PROFILE_VERSION=7", "VELK_SESSION_TEST_MARK=kept"}));
  EXPECT_EQ(dump.substr(0, dump.find("\nenv\t") + 1), "arg\tdump:" + dump_path + "\n");
  EXPECT_EQ(dump.substr(dump.rfind("cwd\t")), "cwd\t" + profile + "\n");
}

TEST_F(GameSessionTest, AnExitIsReportedWhileAGrandchildHoldsTheOutputOpen) {
  // The game closes its own stdout at once; a grandchild keeps both pipes open.
  GameStartRequest r = request({});
  r.java_path = "/bin/sh";
  r.arguments = {"-c", "echo before; sleep 600 & exec 1>&-; exit 3"};
  auto pid = start_game(r);
  ASSERT_TRUE(pid);
  EXPECT_EQ(exit_code(), 3);
  EXPECT_GT(events.use_count(), 1);            // the readers still wait for the grandchild
  ::kill(-static_cast<pid_t>(*pid), SIGKILL);  // the game's process group
}

TEST(GameProcessTest, EndedThroughItsPidfdIsReportedAs1) {
  if (!testing::have_test_jdk()) GTEST_SKIP() << "no JDK at " << VELK_TEST_JDK;
  TempDir dir;
  auto game = start_game_process({testing::test_jdk_tool("java"),
                                  {"-cp", testing::test_game_classes(), "TestGame", "sleep"},
                                  dir.str(),
                                  {}});
  ASSERT_TRUE(game);
  game->process.terminate();
  EXPECT_EQ(game->process.wait(), 1);
  EXPECT_EQ(game->process.wait(), std::nullopt);  // reaped once only
}

TEST(GameProcessTest, AMissingProgramFailsWithTheSystemText) {
  TempDir dir;
  auto game = start_game_process({dir / "no-java", {}, dir.str(), {}});
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error().kind, ErrorKind::Minecraft);
  EXPECT_EQ(game.error().detail, "No such file or directory");
}

TEST(GameEnvironmentTest, VariablesReplaceInheritedOnesOfTheirName) {
  EXPECT_EQ(game_environment({"A=1", "VELK_X=old", "B=2=3", "VELK_X=older"}, {{"VELK_X", "new"}, {"C", ""}}),
            (std::vector<std::string>{"A=1", "B=2=3", "VELK_X=new", "C="}));
}

TEST_F(GameSessionTest, WithVerificationACreatedFileEndsTheGame) {
  manifest.protectedDirectories = {"mods"};
  manifest.updatePolicy.verifyWhileRunning = true;
  auto pid = start_game(request({"out:ready\\n", "sleep"}));
  ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
  ASSERT_TRUE(eventually([&] { return has_line(*events, "ready"); }));
  const std::string created = profile + "/mods/made/later/x.jar";
  testing::write_file(created, "x");
  const auto written = Clock::now();
  EXPECT_EQ(exit_code(), 1);
  EXPECT_LT(Clock::now() - written, std::chrono::seconds(20));

  const auto changed = events->payloads("protected-files-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].at("terminated"), true);
  const auto paths = changed[0].at("paths").get<std::vector<std::string>>();
  EXPECT_NE(std::find(paths.begin(), paths.end(), created), paths.end()) << changed[0].dump();
  EXPECT_TRUE(launch_events.events().empty());
}

TEST_F(GameSessionTest, WithoutVerificationChangesDoNotEndTheGame) {
  manifest.protectedDirectories = {"mods"};
  auto pid = start_game(request({"out:ready\\n", "sleep:1500", "exit:0"}));
  ASSERT_TRUE(pid);
  ASSERT_TRUE(eventually([&] { return has_line(*events, "ready"); }));
  testing::write_file(profile + "/mods/made/later/x.jar", "x");
  EXPECT_EQ(exit_code(), 0);
  EXPECT_TRUE(events->payloads("protected-files-changed").empty());
}

TEST_F(GameSessionTest, AChangedProtectedFileRefusesTheStart) {
  ManifestFile file;
  file.path = "mods/needed.jar";
  file.size = 1;
  file.sha256 = std::string(64, '0');
  file.type = "mod";
  file.policy = "required";
  manifest.files = {file};
  manifest.protectedDirectories = {"mods"};
  testing::write_file(profile + "/logs/minecraft-latest.log", "previous game\n");
  logs.push({"stdout", "previous game"});
  auto pid = start_game(request({"exit:0"}));
  ASSERT_FALSE(pid);
  EXPECT_EQ(
      pid.error().detail,
      "Обнаружено изменение защищённых файлов. Подозрительные файлы изолированы; повторите запуск после "
      "проверки профиля.");
  const auto changed = launch_events.payloads("protected-files-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], (nlohmann::json{{"paths", {"mods/needed.jar"}}, {"terminated", false}}));
  EXPECT_EQ(read_file(profile + "/logs/minecraft-latest.log"), "previous game\n");
  EXPECT_EQ(logs.snapshot().size(), 1u);
}

TEST(HeldEventsTest, DeliversInOrderOnlyAfterRelease) {
  RecordingEvents target;
  HeldEvents held(&target);
  held.emit("minecraft-log", {{"line", "a"}});
  held.emit("minecraft-exited", {{"exitCode", 0}});
  EXPECT_TRUE(target.events().empty());
  held.release();
  held.emit("minecraft-log", {{"line", "b"}});
  const auto got = target.events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].payload.at("line"), "a");
  EXPECT_EQ(got[1].name, "minecraft-exited");
  EXPECT_EQ(got[2].payload.at("line"), "b");
}

}  // namespace
}  // namespace velk
