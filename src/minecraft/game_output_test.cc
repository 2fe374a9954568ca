#include "minecraft/game_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/utf8.h"
#include "minecraft/install_test_support.h"
#include "minecraft/test_game_support.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace velk {
namespace {

using platform::UniqueFd;
using testing::read_file;
using testing::TempDir;

const std::string kReplacement = "\xEF\xBF\xBD";

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "write to the pipe failed";
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

UniqueFd open_log(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

std::vector<GameLogLine> event_lines(const testing::RecordingEvents& events) {
  std::vector<GameLogLine> lines;
  for (const auto& e : events.events()) {
    EXPECT_EQ(e.name, "minecraft-log");
    lines.push_back({e.payload.at("stream").get<std::string>(), e.payload.at("line").get<std::string>()});
  }
  return lines;
}

std::vector<GameLogLine> on(const std::string& stream, const std::vector<std::string>& texts) {
  std::vector<GameLogLine> lines;
  for (const std::string& text : texts) lines.push_back({stream, text});
  return lines;
}

// One stream read from a pipe that a second thread fills and closes.
struct Capture : ::testing::Test {
  TempDir dir;
  GameLogState state;
  testing::RecordingEvents events;
  std::string log_path = dir / "minecraft-latest.log";

  void capture(const std::string& bytes, const std::string& stream = "stdout") {
    Pipe pipe = make_pipe();
    std::thread writer([&bytes, fd = std::move(pipe.write)] { write_all(fd.get(), bytes); });
    read_game_output(std::move(pipe.read), stream, open_log(log_path), state, &events);
    writer.join();
  }

  // The whole input sits in the pipe before reading starts, so every read returns a
  // full buffer and the read boundaries fall at known offsets.
  void capture_prefilled(const std::string& bytes) {
    ASSERT_LT(bytes.size(), 60000u);  // below the pipe's capacity
    Pipe pipe = make_pipe();
    write_all(pipe.write.get(), bytes);
    pipe.write.reset();
    read_game_output(std::move(pipe.read), "stdout", open_log(log_path), state, &events);
  }

  // The buffer and the events hold the same lines.
  void expect_lines(const std::vector<GameLogLine>& expected) {
    EXPECT_EQ(state.snapshot(), expected);
    EXPECT_EQ(event_lines(events), expected);
  }
};

TEST_F(Capture, StripsLineEndsAndKeepsTheLastLineWithoutNewline) {
  capture("first\r\nsecond\nthird\r\n\n\r\nlast");
  expect_lines(on("stdout", {"first", "second", "third", "", "", "last"}));
  EXPECT_EQ(read_file(log_path), "first\nsecond\nthird\n\n\nlast\n");
}

TEST_F(Capture, OnlyACarriageReturnBeforeTheLineFeedIsDropped) {
  capture("a\rb\nx\r\r\nend\r");
  expect_lines(on("stdout", {"a\rb", "x\r", "end\r"}));
  EXPECT_EQ(read_file(log_path), "a\rb\nx\r\nend\r\n");
}

TEST_F(Capture, NothingAfterAFinalNewlineIsNoLine) {
  capture("one\n");
  expect_lines(on("stdout", {"one"}));
  EXPECT_EQ(read_file(log_path), "one\n");
}

TEST_F(Capture, AnEmptyStreamGivesNothing) {
  capture("");
  expect_lines({});
  EXPECT_EQ(read_file(log_path), "");
}

TEST_F(Capture, CarriageReturnEndingAReadPairsWithTheLineFeedOfTheNext) {
  // The first read ends right after the "\r" (offset 8191).
  const std::string a(kGameOutputReadSize - 1, 'a');
  capture_prefilled(a + "\r\nnext\r\n");
  expect_lines(on("stdout", {a, "next"}));
  EXPECT_EQ(read_file(log_path), a + "\nnext\n");
}

TEST_F(Capture, CarriageReturnEndingAReadWithoutLineFeedStaysInTheLine) {
  const std::string b(kGameOutputReadSize - 1, 'b');
  capture_prefilled(b + "\rx\n" + b + "\r");
  expect_lines(on("stdout", {b + "\rx", b + "\r"}));
  EXPECT_EQ(read_file(log_path), b + "\rx\n" + b + "\r\n");
}

TEST_F(Capture, InvalidUtf8IsReplacedInTextAndKeptRawInTheFileAndReadingGoesOn) {
  const std::string raw = "ok\nbad \xFF\xFE end\n\xE2\x82\nmixed \xC3\xA9\xED\xA0\x80\nafter\n";
  capture(raw, "stderr");
  expect_lines(on("stderr", {"ok", "bad " + kReplacement + kReplacement + " end", kReplacement,
                             "mixed \xC3\xA9" + kReplacement + kReplacement + kReplacement, "after"}));
  EXPECT_EQ(read_file(log_path), raw);
}

TEST_F(Capture, LineLongerThanTheReadBufferComesWhole) {
  std::string line(8193, 'z');
  line[0] = 'A';
  line.back() = 'Z';
  capture(line + "\r\nshort\n");
  expect_lines(on("stdout", {line, "short"}));
  EXPECT_EQ(read_file(log_path), line + "\nshort\n");
}

TEST_F(Capture, LongLinesAreCutOnACharacterBoundaryInTextButWholeInTheFile) {
  const std::string exact(kGameLogLineMaxBytes, 'e');
  const std::string euro_head(kGameLogLineMaxBytes - 1, 'a');
  const std::string euro = euro_head + "\xE2\x82\xAC" + "tail";  // the euro sign crosses the limit
  const std::string invalid_head(kGameLogLineMaxBytes - 2, 'i');
  const std::string invalid = invalid_head + "\xFF" + "more";  // its U+FFFD would cross the limit
  const std::string huge(1 << 20, 'h');
  capture(exact + "\n" + euro + "\r\n" + invalid + "\n" + huge + "\nafter\n");

  expect_lines(
      on("stdout", {exact, euro_head, invalid_head, std::string(kGameLogLineMaxBytes, 'h'), "after"}));
  EXPECT_EQ(read_file(log_path), exact + "\n" + euro + "\n" + invalid + "\n" + huge + "\nafter\n");
}

TEST(GameLogText, CutsWhereTheWholeLineWouldBeCut) {
  const size_t max = kGameLogLineMaxBytes;
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {std::string(max, 'a'), std::string(max, 'a')},
      {std::string(max, 'a') + "b", std::string(max, 'a')},
      // A four-byte character from offset max - 3: a reader that decoded only the
      // first max bytes would see a cut sequence and keep a U+FFFD that fits.
      {std::string(max - 3, 'a') + emoji, std::string(max - 3, 'a')},
      {std::string(max - 4, 'a') + emoji + "x", std::string(max - 4, 'a') + emoji},
      {std::string(max - 3, 'a') + "\xFF", std::string(max - 3, 'a') + kReplacement},
      {std::string(max - 2, 'a') + "\xFF", std::string(max - 2, 'a')},
      // Every byte invalid: a third of the bytes fill the limit.
      {std::string(max, '\xFF'),
       [&] {
         std::string all;
         for (size_t i = 0; i < max / 3; ++i) all += kReplacement;
         return all;
       }()},
  };
  for (const Case& c : cases) {
    const std::string text = game_log_text(c.bytes);
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_TRUE(text == c.text) << "for " << c.bytes.size() << " bytes";
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

TEST_F(Capture, BurstLargerThanThePipeBufferIsReadWhole) {
  constexpr int kLines = 20000;  // about 230 KB, several times a pipe's capacity
  std::string burst, file;
  std::vector<GameLogLine> expected;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "burst line " + std::to_string(i);
    burst += line + (i % 2 ? "\r\n" : "\n");
    file += line + "\n";
    expected.push_back({"stdout", line});
  }
  ASSERT_GT(burst.size(), 4u * 65536);
  capture(burst);

  EXPECT_EQ(read_file(log_path), file);
  EXPECT_EQ(event_lines(events), expected);
  const std::vector<GameLogLine> kept(expected.end() - GameLogState::kCapacity, expected.end());
  EXPECT_EQ(state.snapshot(), kept);
}

TEST_F(Capture, AFailingLogFileStillFeedsBufferAndEvents) {
  testing::write_file(log_path, "");
  Pipe pipe = make_pipe();
  std::thread writer([fd = std::move(pipe.write)] { write_all(fd.get(), "one\ntwo\n"); });
  // Opened for reading only, so every write fails.
  read_game_output(std::move(pipe.read), "stderr", UniqueFd(::open(log_path.c_str(), O_RDONLY | O_CLOEXEC)),
                   state, &events);
  writer.join();
  expect_lines(on("stderr", {"one", "two"}));
  EXPECT_EQ(read_file(log_path), "");
}

TEST_F(Capture, WorksWithoutAnEventSink) {
  Pipe pipe = make_pipe();
  std::thread writer([fd = std::move(pipe.write)] { write_all(fd.get(), "quiet\n"); });
  read_game_output(std::move(pipe.read), "stdout", open_log(log_path), state, nullptr);
  writer.join();
  EXPECT_EQ(state.snapshot(), on("stdout", {"quiet"}));
  EXPECT_EQ(read_file(log_path), "quiet\n");
}

// The test game (testdata/testgame/TestGame.java) run by a real JVM.

using testing::test_game_classes;

struct RunningGame {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
};

// Starts the test game as the launcher starts the game: no input, both output streams
// on pipes, in `working_directory`, with `extra_env` ("NAME=VALUE") after the inherited ones.
std::optional<RunningGame> start_test_game(const std::vector<std::string>& steps,
                                           const std::string& working_directory,
                                           const std::vector<std::string>& extra_env = {}) {
  Pipe out = make_pipe(), err = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());

  std::vector<std::string> args = {testing::test_jdk_tool("java"), "-cp", test_game_classes(), "TestGame"};
  args.insert(args.end(), steps.begin(), steps.end());
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  RunningGame game;
  const int spawned = posix_spawn(&game.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  game.out = std::move(out.read);
  game.err = std::move(err.read);
  return game;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct TestGameRun : ::testing::Test {
  void SetUp() override {
    if (!testing::have_test_jdk()) GTEST_SKIP() << "no JDK at " << VELK_TEST_JDK;
    ASSERT_NE(test_game_classes(), "");
  }
  TempDir dir;
  GameLogState state;
  testing::RecordingEvents events;

  // Runs both readers on their own threads, as the session does, until the game's end.
  int run_to_end(RunningGame game) {
    std::thread out(read_game_output, std::move(game.out), "stdout", open_log(dir / "minecraft-latest.log"),
                    std::ref(state), &events);
    std::thread err(read_game_output, std::move(game.err), "stderr",
                    open_log(dir / "minecraft-error-latest.log"), std::ref(state), &events);
    const int status = wait_status(game.pid);
    out.join();
    err.join();
    return status;
  }
};

TEST_F(TestGameRun, BothStreamsReachFilesBufferAndEvents) {
  const std::string euro = "\xE2\x82\xAC";
  auto game = start_test_game({"out:started\\r\\n", "err:warning \\xff\\xfe here\\r\\n", "repeat:out:8193:x",
                               "out:\\n", "repeat:out:70000:\\xe2\\x82\\xac", "out:\\r\\n", "burst:out:12000",
                               "err:after invalid\\n", "err:last error", "out:last output", "exit:1"},
                              dir.str());
  ASSERT_TRUE(game);
  const int status = run_to_end(std::move(*game));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  std::string long_euro;
  for (int i = 0; i < 70000; ++i) long_euro += euro;
  std::string burst_file;
  std::vector<std::string> out_lines = {"started", std::string(8193, 'x'), std::string()};
  for (size_t i = 0; i < kGameLogLineMaxBytes / 3; ++i) out_lines.back() += euro;
  for (int i = 0; i < 12000; ++i) {
    out_lines.push_back("burst " + std::to_string(i));
    burst_file += out_lines.back() + "\n";
  }
  out_lines.push_back("last output");
  const std::vector<std::string> err_lines = {"warning " + kReplacement + kReplacement + " here",
                                              "after invalid", "last error"};

  EXPECT_EQ(read_file(dir / "minecraft-latest.log"),
            "started\n" + std::string(8193, 'x') + "\n" + long_euro + "\n" + burst_file + "last output\n");
  EXPECT_EQ(read_file(dir / "minecraft-error-latest.log"),
            "warning \xFF\xFE here\nafter invalid\nlast error\n");

  // Each stream in its own order; the two interleave by arrival.
  std::vector<std::string> got_out, got_err;
  for (const GameLogLine& line : event_lines(events))
    (line.stream == "stdout" ? got_out : got_err).push_back(line.line);
  EXPECT_TRUE(got_out == out_lines) << got_out.size() << " stdout lines";
  EXPECT_EQ(got_err, err_lines);

  // The buffer keeps the newest lines. The two readers may emit in another order than they
  // stored, so the order holds per stream: each stream's lines there end its events.
  const std::vector<GameLogLine> buffer = state.snapshot();
  ASSERT_EQ(buffer.size(), GameLogState::kCapacity);
  for (const auto& [stream, emitted] : {std::pair{"stdout", &got_out}, std::pair{"stderr", &got_err}}) {
    std::vector<std::string> kept;
    for (const GameLogLine& line : buffer)
      if (line.stream == stream) kept.push_back(line.line);
    ASSERT_LE(kept.size(), emitted->size()) << stream;
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), emitted->end() - kept.size())) << stream;
  }
  EXPECT_EQ(buffer.back().line, buffer.back().stream == "stdout" ? "last output" : "last error");
}

TEST_F(TestGameRun, DumpsItsArgumentsEnvironmentAndFolderAndExitsWithTheCodeAsked) {
  const std::string folder = dir / "game folder";
  std::filesystem::create_directories(folder);
  const std::string dump_path = dir / "dump.txt";
  auto game =
      start_test_game({"dump:" + dump_path, "out:bye", "exit:255"}, folder, {"VELK_TEST_MARK=two\nlines"});
  ASSERT_TRUE(game);
  const int status = run_to_end(std::move(*game));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(event_lines(events), on("stdout", {"bye"}));

  const std::string dump = read_file(dump_path);
  EXPECT_EQ(dump.substr(0, dump.find("\nenv\t") + 1),
            "arg\tdump:" + dump_path + "\narg\tout:bye\narg\texit:255\n");
  EXPECT_NE(dump.find("\nenv\tVELK_TEST_MARK=two\\nlines\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(dump.rfind("cwd\t")), "cwd\t" + folder + "\n");
}

TEST_F(TestGameRun, SleepsUntilKilledAndTheReadersEndWithIt) {
  auto game = start_test_game({"out:ready\\n", "sleep"}, dir.str());
  ASSERT_TRUE(game);
  const pid_t pid = game->pid;
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (events.events().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Still running after its line: killing it is what ends its streams.
    int status;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    ::kill(pid, SIGKILL);
  });
  const int status = run_to_end(std::move(*game));
  killer.join();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(event_lines(events), on("stdout", {"ready"}));
  EXPECT_EQ(read_file(dir / "minecraft-latest.log"), "ready\n");
}

}  // namespace
}  // namespace velk
