#include "minecraft/game_session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "downloader/sync_test_support.h"
#include "minecraft/game_output.h"
#include "minecraft/install_and_launch.h"
#include "minecraft/test_game_support.h"
#include "testing/recording_events.h"
#include "testing/small_volume.h"
#include "testing/temp_dir.h"
#include "testing/volume_filler.h"

namespace velk {
namespace {

using testing::read_file;
using testing::RecordingEvents;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);
// How long a game is left running after a change that must not end it.
constexpr auto kQuietWindow = std::chrono::seconds(2);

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

  // The manifest protects "mods" and holds one managed mod with `content`, watched during play.
  void watch_one_mod(const std::string& content) {
    ManifestFile file;
    file.path = "mods/a.jar";
    file.size = content.size();
    file.sha256 = testing::sha256_of(content);
    file.type = "mod";
    file.policy = "managed";
    manifest.files = {file};
    manifest.protectedDirectories = {"mods"};
    manifest.updatePolicy.verifyWhileRunning = true;
  }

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
  // The first folder made may end the game before the watcher has seen the file inside it,
  // so the report names the file or one of the folders on its way.
  const auto paths = changed[0].at("paths").get<std::vector<std::string>>();
  const auto on_the_way = [&](const std::string& path) {
    return path == created || created.starts_with(path + "/");
  };
  EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), on_the_way)) << changed[0].dump();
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

// A link at a game log, symbolic or a hard link (as a hard-link copy of the profile leaves it),
// is taken away and a new log made; what it names keeps its content and its other names.
TEST_F(GameSessionTest, ALinkAtAGameLogIsReplacedAndItsTargetKept) {
  for (const bool symbolic : {true, false}) {
    for (const std::string_view log_name : {kGameStdoutLogName, kGameStderrLogName}) {
      const std::string name(log_name);
      SCOPED_TRACE(name + (symbolic ? ", symbolic link" : ", hard link"));
      events->clear();
      const std::string outside = dir / ("outside-" + name);
      testing::write_file(outside, "the player's file");
      std::filesystem::create_directories(profile + "/logs");
      const std::string log = profile + "/logs/" + name;
      std::filesystem::remove(log);
      if (symbolic)
        std::filesystem::create_symlink(outside, log);
      else
        std::filesystem::create_hard_link(outside, log);
      auto pid = start_game(request({"out:hello\\n", "err:oops", "exit:0"}));
      ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
      EXPECT_EQ(exit_code(), 0);
      ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
      EXPECT_EQ(read_file(log), log_name == kGameStdoutLogName ? "hello\n" : "oops\n");
      EXPECT_FALSE(std::filesystem::is_symlink(log));
      EXPECT_EQ(read_file(outside), "the player's file");
      EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
    }
  }
}

TEST_F(GameSessionTest, ALogThatCannotBeMadeIsNamedInTheRefusal) {
  const std::string logs = profile + "/logs", log = logs + "/" + std::string(kGameStderrLogName);
  {
    SCOPED_TRACE("a folder in the way of a log");
    std::filesystem::create_directories(log);
    auto pid = start_game(request({"exit:0"}));
    ASSERT_FALSE(pid);
    EXPECT_EQ(pid.error(), LauncherError::filesystem("Is a directory (os error 21), файл " + log));
  }
  {
    SCOPED_TRACE("a file in the way of the logs folder");
    std::filesystem::remove_all(logs);
    testing::write_file(logs, "not a folder");
    auto pid = start_game(request({"exit:0"}));
    ASSERT_FALSE(pid);
    EXPECT_EQ(pid.error(), LauncherError::filesystem("Not a directory (os error 20), файл " + logs));
  }
}

// The game plays on and its output reaches the buffer and the page; the logs that could not
// take it are named on standard error.
TEST_F(GameSessionTest, AFullDiskLosesOnlyTheLogFilesAndSaysSo) {
  const testing::SmallVolume volume(256 * 1024);  // the pool's threads start after it
  if (!volume.mounted()) GTEST_SKIP() << "no small file system: " << volume.why_not();
  profile = volume / "profile";
  std::filesystem::create_directories(profile);
  testing::VolumeFiller filler(volume / "filler");

  ::testing::internal::CaptureStderr();
  auto pid = start_game(request({"burst:out:3000", "burst:err:3000", "exit:7"}));
  ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
  EXPECT_EQ(exit_code(), 7);
  ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
  const std::string told = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(has_line(*events, "burst 2999"));
  EXPECT_EQ(events->payloads("minecraft-log").size(), 6000u);
  EXPECT_EQ(logs.snapshot().size(), GameLogState::kCapacity);
  EXPECT_EQ(std::filesystem::file_size(profile + "/logs/" + std::string(kGameStdoutLogName)), 0u);
  EXPECT_NE(
      told.find("minecraft-latest.log: cannot write the game's stdout: No space left on device (os error "
                "28); the lines it cannot take go to the game-log window only\n"),
      std::string::npos)
      << told;
  EXPECT_NE(told.find("minecraft-error-latest.log: cannot write the game's stderr: No space left on device"),
            std::string::npos)
      << told;
}

TEST_F(GameSessionTest, ALinkAtTheLogsFolderIsReplacedAndItsTargetKept) {
  const std::string outside = dir / "outside";
  const std::string stdout_name(kGameStdoutLogName);
  testing::write_file(outside + "/" + stdout_name, "the player's file");
  std::filesystem::create_directory_symlink(outside, profile + "/logs");
  auto pid = start_game(request({"out:hello\\n", "exit:0"}));
  ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
  EXPECT_EQ(exit_code(), 0);
  ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
  EXPECT_EQ(read_file(outside + "/" + stdout_name), "the player's file");
  EXPECT_FALSE(std::filesystem::exists(outside + "/" + std::string(kGameStderrLogName)));
  EXPECT_FALSE(std::filesystem::is_symlink(profile + "/logs"));
  EXPECT_EQ(read_file(profile + "/logs/" + stdout_name), "hello\n");
}

// During play with verification, what the watcher reports as a change ends the game at
// once; chmod and a plain write to an existing file raise nothing. Without verification
// nothing ends it.
TEST_F(GameSessionTest, DuringPlayOnlyCreationsRenamesAndRemovalsEndAVerifiedGame) {
  const std::string mods = profile + "/mods";
  const struct {
    std::string name;
    std::function<void()> act;
    // Full paths of which the event must list at least one; empty: the game is not ended.
    std::vector<std::string> reported;
  } cases[] = {
      // The subdirectory's own creation is the first change reported; what follows
      // inside it may or may not have arrived before the game was ended.
      {"a subdirectory made during play with a file in it",
       [&] {
         std::filesystem::create_directories(mods + "/new/deeper");
         testing::write_file(mods + "/new/deeper/x.jar", "x");
       },
       {mods + "/new"}},
      {"a file in a subdirectory made before the start",
       [&] { testing::write_file(mods + "/sub/x.jar", "x"); },
       {mods + "/sub/x.jar"}},
      // The two halves of a rename may reach the watcher in two reads; either ends the game.
      {"a rename",
       [&] { std::filesystem::rename(mods + "/keep.txt", mods + "/renamed.txt"); },
       {mods + "/keep.txt", mods + "/renamed.txt"}},
      {"a removal", [&] { std::filesystem::remove(mods + "/keep.txt"); }, {mods + "/keep.txt"}},
      {"chmod", [&] { ::chmod((mods + "/keep.txt").c_str(), 0600); }, {}},
      {"a plain write to an existing file", [&] { testing::write_file(mods + "/keep.txt", "edited"); }, {}},
  };
  manifest.protectedDirectories = {"mods"};
  manifest.allowedExtraFiles = {"mods/keep.txt"};
  for (const bool verify : {true, false}) {
    manifest.updatePolicy.verifyWhileRunning = verify;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (verify ? " with verification" : " without verification"));
      events->clear();
      std::filesystem::remove_all(mods);
      testing::write_file(mods + "/keep.txt", "keep");
      std::filesystem::create_directories(mods + "/sub");
      const bool ends = verify && !c.reported.empty();
      auto pid = start_game(request({"out:ready\\n", "sleep"}));
      ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
      ASSERT_TRUE(eventually([&] { return has_line(*events, "ready"); }));
      c.act();
      if (!ends) {
        // The game runs until the test kills it, so only the session could have ended it
        // before; a termination by the session would be reported as exit code 1.
        std::this_thread::sleep_for(kQuietWindow);
        EXPECT_TRUE(events->payloads("minecraft-exited").empty()) << "the session ended the game";
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
      }
      EXPECT_EQ(exit_code(), ends ? 1 : 128 + SIGKILL);
      const auto changed = events->payloads("protected-files-changed");
      if (!ends) {
        EXPECT_TRUE(changed.empty()) << changed.size();
      } else {
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0].at("terminated"), true);
        const auto paths = changed[0].at("paths").get<std::vector<std::string>>();
        const auto listed = [&](const std::string& path) {
          return std::find(paths.begin(), paths.end(), path) != paths.end();
        };
        EXPECT_TRUE(std::any_of(c.reported.begin(), c.reported.end(), listed)) << changed[0].dump();
      }
      ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
    }
  }
  EXPECT_TRUE(launch_events.events().empty());
}

TEST_F(GameSessionTest, ThePeriodicFullCheckFindsContentChangedWithoutAChangeEvent) {
  const std::string content = "the real mod";
  watch_one_mod(content);
  testing::write_file(profile + "/mods/a.jar", content);
  GameStartRequest r = request({"out:ready\\n", "sleep"});
  r.check_intervals.full = std::chrono::milliseconds(300);
  auto pid = start_game(r);
  ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
  ASSERT_TRUE(eventually([&] { return has_line(*events, "ready"); }));
  // Same length, other bytes, written in place: the watcher stays silent.
  testing::write_file(profile + "/mods/a.jar", "the fake mod");
  EXPECT_EQ(exit_code(), 1);
  EXPECT_EQ(events->payloads("protected-files-changed"),
            (std::vector<nlohmann::json>{{{"paths", {"mods/a.jar"}}, {"terminated", true}}}));
}

// One quick pass over thousands of files takes longer than its interval, so a
// quick tick is always waiting when a pass ends; the full check must still get its turn.
TEST_F(GameSessionTest, AQuickCheckSlowerThanItsIntervalDoesNotStarveTheFullCheck) {
  const struct {
    std::string name;
    SessionCheckIntervals intervals;
  } cases[] = {
      {"a quick interval shorter than one pass",
       {std::chrono::milliseconds(1), std::chrono::milliseconds(200)}},
      {"both checks due every millisecond", {std::chrono::milliseconds(1), std::chrono::milliseconds(1)}},
  };
  constexpr int kFiles = 4000;
  manifest.protectedDirectories = {"mods"};
  manifest.updatePolicy.verifyWhileRunning = true;
  manifest.updatePolicy.quarantineUnknown = true;  // the quick pass walks every file
  for (int i = 0; i < kFiles; ++i) {
    const std::string content = fmt::format("mod number {:04}", i);
    ManifestFile file;
    file.path = fmt::format("mods/{:02}/{:04}.jar", i % 40, i);
    file.size = content.size();
    file.sha256 = testing::sha256_of(content);
    file.type = "mod";
    file.policy = "managed";
    manifest.files.push_back(file);
  }
  const std::string changed = manifest.files[kFiles / 2].path;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events->clear();
    std::filesystem::remove_all(profile);
    for (int i = 0; i < kFiles; ++i)
      testing::write_file(profile + "/" + manifest.files[i].path, fmt::format("mod number {:04}", i));
    GameStartRequest r = request({"out:ready\\n", "sleep"});
    r.check_intervals = c.intervals;
    auto pid = start_game(r);
    r.session_events.reset();  // the session's end shows when it lets go of the events
    ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
    ASSERT_TRUE(eventually([&] { return has_line(*events, "ready"); }));
    // Same length, other bytes, written in place: only a full check can see it.
    testing::write_file(profile + "/" + changed, "mod number ????");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (events->payloads("minecraft-exited").empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (events->payloads("minecraft-exited").empty()) ::kill(static_cast<pid_t>(*pid), SIGKILL);
    EXPECT_EQ(exit_code(), 1);
    EXPECT_EQ(events->payloads("protected-files-changed"),
              (std::vector<nlohmann::json>{{{"paths", {changed}}, {"terminated", true}}}));
    ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
  }
}

// A batch ends the game, and the full check run for it adds its own findings: a protected
// file changed in place (which raises no change of its own) and the created file, which the
// check moves to quarantine.
TEST_F(GameSessionTest, ABatchDuringPlayReportsTheFullChecksFindingsWithIt) {
  const std::string content = "the real mod";
  watch_one_mod(content);
  manifest.updatePolicy.quarantineUnknown = true;
  testing::write_file(profile + "/mods/a.jar", content);
  GameStartRequest r = request({"out:ready\\n", "sleep"});
  // Only the batch may run a check here: a periodic one could find the files first.
  r.check_intervals = {std::chrono::hours(1), std::chrono::hours(1)};
  auto pid = start_game(r);
  ASSERT_TRUE(pid) << launcher_error_text(pid.error()).dump();
  ASSERT_TRUE(eventually([&] { return has_line(*events, "ready"); }));
  testing::write_file(profile + "/mods/a.jar", "the fake mod");
  const std::string created = profile + "/mods/new.jar";
  testing::write_file(created, "x");
  EXPECT_EQ(exit_code(), 1);

  const auto changed = events->payloads("protected-files-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].at("terminated"), true);
  // Their order (component-wise, so the full path may come anywhere) is tested with the sort.
  const auto paths = changed[0].at("paths").get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{created, "mods/a.jar", "mods/new.jar"}))
      << changed[0].dump();
  EXPECT_EQ(paths.size(), 3u) << changed[0].dump();
  EXPECT_FALSE(std::filesystem::exists(created)) << "quarantine moved it";
  EXPECT_TRUE(launch_events.events().empty());
}

TEST_F(GameSessionTest, TheSessionIsCountedUntilItsWatcherEnds) {
  auto running = std::make_shared<PlayActivity>();
  GameStartRequest r = request({"out:ready\\n", "sleep:500", "exit:0"});
  r.play_activity = running;
  auto pid = start_game(r);
  ASSERT_TRUE(pid);
  EXPECT_EQ(running->count(), 1) << "counted before the launch answers";
  EXPECT_EQ(exit_code(), 0);
  EXPECT_TRUE(eventually([&] { return running->count() == 0; }));
}

// The number of inotify instances this process holds.
int inotify_instances() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

TEST_F(GameSessionTest, WithoutVerificationTheWatchEndsWithTheCheckBeforeTheStart) {
  manifest.protectedDirectories = {"mods"};
  ASSERT_EQ(inotify_instances(), 0);
  for (const bool verify : {false, true}) {
    manifest.updatePolicy.verifyWhileRunning = verify;
    events->clear();
    auto pid = start_game(request({"sleep"}));
    ASSERT_TRUE(pid);
    EXPECT_EQ(inotify_instances(), verify ? 1 : 0) << "verify " << verify;
    ::kill(static_cast<pid_t>(*pid), SIGKILL);
    EXPECT_EQ(exit_code(), 128 + SIGKILL);
    ASSERT_TRUE(eventually([&] { return events.use_count() == 1; }));
  }
}

// A session handed over without a file-change watcher, so only its own checks
// (or the state of its channel) can end the game.
TEST_F(GameSessionTest, WithoutAPendingBatchTheSessionsOwnChecksEndTheGame) {
  const struct {
    std::string name;
    std::function<void()> prepare;
    bool closed_channel;
    std::vector<std::string> paths;
  } cases[] = {
      {"the quick check moves an unknown file",
       [&] { testing::write_file(profile + "/mods/unknown.jar", "?"); },
       false,
       {"mods/unknown.jar"}},
      {"the quick check fails",
       [&] {
         testing::write_file(profile + "/mods/unknown.jar", "?");
         testing::write_file(profile + "/.quarantine", "a file where the folder goes");
       },
       false,
       {"protected-files"}},
      {"the change channel closes", [] {}, true, {"protected-files"}},
  };
  manifest.protectedDirectories = {"mods"};
  manifest.updatePolicy.verifyWhileRunning = true;
  manifest.updatePolicy.quarantineUnknown = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events->clear();
    std::filesystem::remove_all(profile);
    std::filesystem::create_directories(profile + "/mods");
    c.prepare();
    auto game = start_game_process({testing::test_jdk_tool("java"),
                                    {"-cp", testing::test_game_classes(), "TestGame", "sleep"},
                                    profile,
                                    {}});
    ASSERT_TRUE(game);
    const auto pid = static_cast<pid_t>(game->process.pid());
    GameSession session;
    session.process = std::move(game->process);
    session.profile_directory = profile;
    session.manifest = manifest;
    session.events = events;
    session.pool = &pool;
    session.intervals.quick = std::chrono::milliseconds(100);
    if (c.closed_channel) {
      auto channel = ChangeChannel::create();
      ASSERT_TRUE(channel);
      session.watch.emplace();
      session.watch->changes = std::move(channel->receiver);
    }  // the channel's only sender goes here
    std::thread watcher(watch_game_session, std::move(session));
    if (!eventually([&] { return !events->payloads("minecraft-exited").empty(); })) ::kill(pid, SIGKILL);
    watcher.join();
    EXPECT_EQ(events->payloads("minecraft-exited"), (std::vector<nlohmann::json>{{{"exitCode", 1}}}));
    EXPECT_EQ(events->payloads("protected-files-changed"),
              (std::vector<nlohmann::json>{{{"paths", c.paths}, {"terminated", true}}}));
  }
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
