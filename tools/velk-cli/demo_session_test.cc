// End to end without a window: the demo services on loopback, a signed-in session, then
// velk-cli installs the Fabric demo profile (files and Java runtime) and the game (client,
// libraries, assets through the mirror), starts the test game and waits for its end.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "portable_update/update_settings.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"
#include "url/url.h"

// Passed to posix_spawn so that the server inherits this process's environment.
extern char** environ;

namespace velk {
namespace {

using Json = nlohmann::json;

// The demo server as a child process with its output in a file; ended with SIGTERM.
class DemoServer {
 public:
  explicit DemoServer(const testing::TempDir& dir) : out_(dir / "demo-server.out") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads from /dev/null, and stdout and stderr both go to the output file that
    // wait_until_ready polls.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Port 0 leaves the choice of port to the server; the test reads the port back from the
    // printed "port" line. The state directory lives inside the temporary directory.
    std::vector<std::string> args = {VELK_DEMO_SERVER_TOOL, "--port",         "0", "--state",
                                     dir / "state",         "--game-seconds", "1"};
    std::vector<char*> argv;
    // argv points into args, so args must stay alive until posix_spawn returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, which makes wait_until_ready return empty at once and
    // makes the destructor do nothing.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~DemoServer() {
    if (pid_ <= 0) return;
    // Sends SIGTERM, then reaps the child with waitpid, so no server process outlives the test.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  // The printed lines once "ready" is among them; empty when the server ended first or
  // took longer than a few minutes (it packs a JDK on its first start).
  std::string wait_until_ready() {
    // 3000 polls at 100 ms each bound the wait at about five minutes.
    for (int i = 0; i < 3000 && pid_ > 0; ++i) {
      const std::string text = output();
      if (text.find("velk-demo-server: ready\n") != std::string::npos) return text;
      // WNOHANG reaps a server that has already exited without blocking. Setting pid_ to -1 then
      // stops any later kill or wait.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  std::string output() const { return testing::read_file(out_); }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

// The value of the printed line "velk-demo-server: NAME VALUE", or "".
std::string printed(const std::string& lines, const std::string& name) {
  // The trailing space keeps a name from matching a longer name that starts with it.
  // "velk-demo-server: port 43521" yields "43521", the text up to the end of the line or of the
  // output.
  const std::string key = "velk-demo-server: " + name + " ";
  const size_t start = lines.find(key);
  if (start == std::string::npos) return {};
  const size_t end = lines.find('\n', start);
  return lines.substr(start + key.size(),
                      end == std::string::npos ? std::string::npos : end - start - key.size());
}

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  // With exceptions turned off, a line that is not JSON becomes a discarded value instead of
  // throwing.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

// Failures come back as a JSON string naming the transport error, or the status and body.
// Assertions that print the value then show the cause.
Json body_of(const httplib::Result& result, int status = 200) {
  if (!result) return Json("no answer: " + httplib::to_string(result.error()));
  if (result->status != status) return Json("HTTP " + std::to_string(result->status) + " " + result->body);
  return Json::parse(result->body, nullptr, false);
}

TEST(DemoSessionTest, InstallsAndPlaysTheFabricProfileFromTheDemoServices) {
  // The demo server signs what it publishes with the development key, so builds without a key skip
  // the test.
  if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
  testing::TempDir dir;
  DemoServer server(dir);
  const std::string lines = server.wait_until_ready();
  ASSERT_FALSE(lines.empty()) << server.output();
  const std::string port = printed(lines, "port");
  const std::string ca = printed(lines, "CA");
  ASSERT_FALSE(port.empty()) << lines;
  // The client verifies the server's certificate against this CA file, so the file must exist.
  ASSERT_TRUE(std::filesystem::exists(ca)) << lines;

  // The page's part: sign in, fetch the manifest, open a game session.
  httplib::SSLClient api("127.0.0.1", std::stoi(port));
  api.set_ca_cert_path(ca.c_str());
  api.enable_server_certificate_verification(true);
  const Json login = body_of(api.Post(
      "/api/v1/auth/login", R"({"identity":"steve","password":"demo-password"})", "application/json"));
  ASSERT_TRUE(login.is_object() && login.contains("accessToken")) << login;
  const httplib::Headers bearer = {{"authorization", "Bearer " + login["accessToken"].get<std::string>()}};
  const Json envelope = body_of(api.Get("/api/v1/profiles/zorvek-fabric/manifest", bearer));
  ASSERT_TRUE(envelope.is_object() && envelope.contains("manifest")) << envelope;
  // The same nonce is sent both in the session request and in the launch arguments.
  const std::string nonce(64, 'a');  // 32 random bytes in hex, as the page makes it
  const Json session_request = {{"profileId", "zorvek-fabric"},
                                {"profileVersion", envelope["manifest"]["profileVersion"]},
                                {"clientNonce", nonce}};
  const Json session =
      body_of(api.Post("/api/v1/game/session", bearer, session_request.dump(), "application/json"));
  ASSERT_TRUE(session.is_object() && session.contains("token")) << session;
  EXPECT_GE(session["token"].get<std::string>().size(), 40u);

  // The launcher reaches its API origin (this build's real one) at the demo server.
  const auto origin = url::parse(build_update_settings().record_url);
  ASSERT_TRUE(origin && origin->host);
  // The launcher's real API host, taken from its build settings, is redirected from port 443 to
  // the loopback port. The CLI then reaches the demo server under the real name and trusts only
  // the demo CA.
  const std::vector<std::string> network = {"--ca-file", ca, "--connect-to",
                                            *origin->host + ":443:127.0.0.1:" + port};
  ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);

  // The CLI processes below run with XDG_DATA_HOME set above, so everything they install lands in
  // the temporary directory.
  std::vector<std::string> prepare_args = network;
  const Json prepare = {{"envelope", envelope},
                        {"requestedDirectory", nullptr},
                        {"bandwidthLimitKbps", 0},
                        {"disabledOptionalFiles", Json::array()}};
  prepare_args.insert(prepare_args.end(), {"prepare_profile", prepare.dump()});
  const auto prepared = testing::run_process(dir / "prepare", VELK_CLI_TOOL, prepare_args);
  ASSERT_EQ(prepared.exit_code, 0) << prepared.out << prepared.err;
  // The last output line is the {"ok": ...} answer; its profileDir and javaPath locate what was
  // installed.
  const Json answer = json_lines(prepared.out).back()["ok"];
  const std::string profile_dir = answer["profileDir"], java = answer["javaPath"];
  // The profile's files and the packed runtime came from the demo host.
  for (const char* file : {"mods/velk-demo-core.jar", "mods/velk-demo-minimap.jar",
                           "config/velk-demo-minimap.toml", "config/velk-demo-server.json"})
    EXPECT_TRUE(std::filesystem::is_regular_file(profile_dir + "/" + file)) << file;
  // Running -version shows that the unpacked runtime actually executes.
  const auto version = testing::run_process(dir / "java-version", java, {"-version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;

  std::vector<std::string> launch_args = network;
  const Json launch = {{"envelope", envelope},    {"profileDirectory", profile_dir},
                       {"javaPath", java},        {"username", session["username"]},
                       {"uuid", session["uuid"]}, {"gameSessionToken", session["token"]},
                       {"clientNonce", nonce},    {"memoryMb", 1024},
                       {"showLogs", false},       {"disabledOptionalFiles", Json::array()},
                       {"windowWidth", nullptr},  {"windowHeight", nullptr},
                       {"fullscreen", false},     {"additionalJvmArguments", ""},
                       {"autoConnect", false}};
  // --wait-exit makes the CLI hold back its answer until the game has exited and its last log
  // lines are printed.
  launch_args.insert(launch_args.end(), {"--wait-exit", "launch_minecraft", launch.dump()});
  const auto launched = testing::run_process(dir / "launch", VELK_CLI_TOOL, launch_args);
  ASSERT_EQ(launched.exit_code, 0) << launched.out << launched.err;

  std::vector<std::string> output;
  std::optional<Json> exit_code;
  bool ready = false;
  // Sorts the CLI's event lines into log lines, the exit code, and whether the ready stage was
  // reached.
  for (const Json& line : json_lines(launched.out)) {
    if (line.value("event", "") == "minecraft-log") output.push_back(line["payload"]["line"]);
    if (line.value("event", "") == "minecraft-exited") exit_code = line["payload"]["exitCode"];
    if (line.value("event", "") == "launcher-progress" && line["payload"]["stage"] == "minecraft-ready")
      ready = true;
  }
  EXPECT_TRUE(ready) << launched.out;
  ASSERT_TRUE(exit_code) << launched.out;
  EXPECT_EQ(*exit_code, 0);
  const std::string player = session["username"];
  const auto printed_line = [&output](const std::string& text) {
    return std::find(output.begin(), output.end(), text) != output.end();
  };
  // These lines come from the test game. The first one includes the signed-in player's name, which
  // shows that the session's username reached the game.
  EXPECT_TRUE(printed_line("[VELK demo] Zorvek Fabric: клиент запущен, игрок " + player)) << launched.out;
  EXPECT_TRUE(printed_line("[VELK demo] Warning: this is the test game, not a real client")) << launched.out;
  EXPECT_TRUE(printed_line("[VELK demo] Game over. Thanks for playing!")) << launched.out;

  // Game files from the mirror, at the places the launcher reads them back.
  const std::string game = profile_dir + "/minecraft";
  // Checks the client jar, loader library, asset index and natives at the paths under the
  // profile's game directory.
  EXPECT_TRUE(std::filesystem::is_regular_file(game + "/versions/1.20.1/1.20.1.jar"));
  EXPECT_TRUE(std::filesystem::is_regular_file(
      game + "/libraries/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"));
  EXPECT_TRUE(std::filesystem::is_regular_file(game + "/assets/indexes/velk-demo-1.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(game + "/natives/2026.12.1/libvelkdemo.so"));

  // A game that floods its output and ends at once: every line is printed before the answer.
  const std::string flood = dir / "flood-java";
  {
    std::ofstream script(flood);
    // A script stands in for the runtime: it writes 20000 numbered lines and then a final line,
    // and exits at once.
    script << "#!/bin/sh\nseq 1 20000 | sed 's/^/flood /'\necho 'flood done'\nexit 0\n";
  }
  // owner_all includes execute permission, so the CLI can start the script as its runtime.
  std::filesystem::permissions(flood, std::filesystem::perms::owner_all);
  // A new session is requested for the second launch instead of reusing the first token.
  const Json second_session =
      body_of(api.Post("/api/v1/game/session", bearer, session_request.dump(), "application/json"));
  ASSERT_TRUE(second_session.is_object() && second_session.contains("token")) << second_session;
  Json flood_launch = launch;
  flood_launch["javaPath"] = flood;
  flood_launch["gameSessionToken"] = second_session["token"];
  std::vector<std::string> flood_args = network;
  flood_args.insert(flood_args.end(), {"--wait-exit", "launch_minecraft", flood_launch.dump()});
  const auto flooded = testing::run_process(dir / "flood", VELK_CLI_TOOL, flood_args);
  ASSERT_EQ(flooded.exit_code, 0) << flooded.err;
  const std::vector<Json> flood_lines = json_lines(flooded.out);
  ASSERT_FALSE(flood_lines.empty());
  EXPECT_TRUE(flood_lines.back().contains("ok")) << flood_lines.back();
  std::vector<std::string> logged;
  for (const Json& line : flood_lines)
    if (line.value("event", "") == "minecraft-log") logged.push_back(line["payload"]["line"]);
  // 20000 flood lines plus "flood done". Any shortfall means lines were lost between the game's
  // exit and the CLI's answer.
  ASSERT_EQ(logged.size(), 20001u);
  EXPECT_EQ(logged.front(), "flood 1");
  // Index 19999 is the last line from seq, which also confirms that the order is kept.
  EXPECT_EQ(logged[19999], "flood 20000");
  EXPECT_EQ(logged.back(), "flood done");
}

}  // namespace
}  // namespace velk
