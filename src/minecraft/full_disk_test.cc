// The game's writers on a full disk: each fails with the cause, leaves nothing cut short
// where a later run would take it for whole, and the next run on a freed disk succeeds.
//
// The small volume lives in this thread's own mount namespace: everything that writes to
// it must run on this thread or on threads started after the volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "downloader/file_digest.h"
#include "minecraft/game_output.h"
#include "minecraft/install_test_support.h"
#include "minecraft/natives.h"
#include "minecraft/neoforge_installer.h"
#include "minecraft/verified_download.h"
#include "testing/recording_events.h"
#include "testing/small_volume.h"
#include "testing/volume_filler.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr char kFullDisk[] = "Ошибка файловой системы: No space left on device (os error 28)";
constexpr size_t kVolumeBytes = 1024 * 1024;
constexpr size_t kPayloadBytes = 600 * 1024;  // more than is left free below
constexpr size_t kLeftFree = 256 * 1024;

std::string payload() {
  std::string bytes(kPayloadBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + i / 509) | 1);
  return bytes;
}

std::string sha1_of(const std::string& bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string sha256_of(const std::string& bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// Every file name under `folder`, for "nothing else was left there".
std::vector<std::string> names_under(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) names.push_back(stdfs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

#define REQUIRE_VOLUME(volume) \
  if (!(volume).mounted()) GTEST_SKIP() << "no small file system: " << (volume).why_not()

TEST(GameFilesOnAFullDisk, AVerifiedDownloadFailsWithTheCauseAndKeepsNothingCut) {
  // The game files that go through the verified download, by what the check knows of them.
  struct Case {
    const char* writer;
    const char* target;  // under the game folder
    bool sha1;
    bool size;
    bool sha256;
  };
  const Case cases[] = {
      {"client jar", "versions/1.21.1/1.21.1.jar", true, true, false},
      {"library without a digest", "libraries/org/x/x-1.jar", false, false, false},
      {"asset object", "assets/objects/ab/abcdef", true, true, false},
      {"asset index", "assets/indexes/17.json", true, true, false},
      {"NeoForge installer", "neoforge-21.1.77-installer.jar", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    const testing::SmallVolume volume(kVolumeBytes);
    REQUIRE_VOLUME(volume);
    testing::FakeGameServer game;
    http::Client client{game.client_options()};
    testing::RecordingEvents events;
    testing::RecordedWaits waits;
    const InstallContext context = game.context(&events, waits);
    const std::string bytes = payload();
    game.publish("/file", bytes);
    Download download;
    download.url = "https://libraries.game.test/file";
    if (c.sha1) download.sha1 = sha1_of(bytes);
    if (c.size) download.size = bytes.size();
    const std::optional<std::string> sha256 =
        c.sha256 ? std::optional<std::string>(sha256_of(bytes)) : std::nullopt;
    const std::string root = volume / "minecraft";
    const std::string target = root + "/" + c.target;
    const std::string old = c.sha1 || c.sha256 ? "an older file" : "";
    if (!old.empty())
      write_file(target, old);
    else
      stdfs::create_directories(stdfs::path(target).parent_path());

    testing::VolumeFiller filler(volume / "filler", kLeftFree);
    const Status full = download_verified_file(client, download, target, context, "file", sha256);

    ASSERT_FALSE(full);
    EXPECT_EQ(display_text(full.error()),
              "Сетевая ошибка: Не удалось загрузить file после 5 попыток: " + std::string(kFullDisk));
    if (old.empty())
      EXPECT_FALSE(stdfs::exists(target)) << "a cut file without a digest would be kept for good";
    else
      EXPECT_EQ(read_file(target), old);
    EXPECT_FALSE(stdfs::exists(temp_download_path(target)));

    filler.free_all();
    const Status freed = download_verified_file(client, download, target, context, "file", sha256);
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_EQ(read_file(target), bytes);
  }
}

TEST(GameFilesOnAFullDisk, NativesFailWithTheCauseAndKeepTheOlderFileWhole) {
  const testing::TempDir dir;  // the jar lies on the ordinary disk
  const std::string jar = dir / "natives.jar";
  const std::string bytes = payload();
  testing::write_zip(jar, {{"lwjgl.dll", bytes}});
  const testing::SmallVolume volume(kVolumeBytes);
  REQUIRE_VOLUME(volume);
  const std::string natives = volume / "natives/1";
  write_file(natives + "/lwjgl.dll", "the older native");

  testing::VolumeFiller filler(volume / "filler", kLeftFree);
  const Status full = unpack_natives(jar, natives);

  ASSERT_FALSE(full);
  EXPECT_EQ(display_text(full.error()), kFullDisk);
  EXPECT_EQ(names_under(natives), std::vector<std::string>{"lwjgl.dll"});
  EXPECT_EQ(read_file(natives + "/lwjgl.dll"), "the older native");

  filler.free_all();
  ASSERT_TRUE(unpack_natives(jar, natives));
  EXPECT_EQ(read_file(natives + "/lwjgl.dll"), bytes);
}

// A shell script stands in for Java; it records each run and what it found.
struct NeoForgeOnAFullDisk : ::testing::Test {
  testing::TempDir dir;  // the script lies on the ordinary disk
  testing::SmallVolume volume{kVolumeBytes};
  testing::RecordingEvents events;
  InstallContext context = new_install_context(&events, "https://api.velk.test", {});

  std::string root() const { return volume / "minecraft"; }
  std::string marker() const { return root() + "/.neoforge-21.1.77.installed"; }
  std::string runs() const { return dir / "runs.txt"; }
  std::string java(const std::string& body) {
    const std::string path = dir / "bin/java";
    write_file(path, "#!/bin/sh\necho run >> '" + runs() + "'\n" + body);
    stdfs::permissions(path, stdfs::perms::owner_all);
    stdfs::create_directories(root());
    return path;
  }
  Status run(const std::string& java) {
    return run_neoforge_installer_once({"21.1.77", root(), java}, root() + "/installer.jar", context);
  }
};

TEST_F(NeoForgeOnAFullDisk, TheProfileListIsWrittenWholeOrNotAtAll) {
  REQUIRE_VOLUME(volume);
  const std::string installer = java("cp launcher_profiles.json '" + (dir / "seen.json") + "'\n");
  testing::VolumeFiller filler(volume / "filler");

  const Status full = run(installer);

  ASSERT_FALSE(full);
  EXPECT_EQ(display_text(full.error()), kFullDisk);
  EXPECT_FALSE(stdfs::exists(runs()));
  EXPECT_EQ(names_under(root()), std::vector<std::string>{}) << "an empty profile list would be kept";

  filler.free_all();
  const Status freed = run(installer);
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(read_file(dir / "seen.json"), R"({"profiles":{}})");
  EXPECT_EQ(read_file(marker()), "21.1.77");
}

TEST_F(NeoForgeOnAFullDisk, AMarkerThatCannotBeWrittenLeavesTheInstallerToRunAgain) {
  REQUIRE_VOLUME(volume);
  // The installer takes the last free byte itself and still ends well.
  const std::string installer =
      java("if [ ! -e done ]; then : > done; cat /dev/zero > fill 2>/dev/null; fi\nexit 0\n");

  const Status full = run(installer);

  ASSERT_FALSE(full);
  EXPECT_EQ(display_text(full.error()), kFullDisk);
  EXPECT_FALSE(stdfs::exists(marker())) << "an empty marker would skip the installer for good";

  stdfs::remove(root() + "/fill");
  const Status freed = run(installer);
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(read_file(marker()), "21.1.77");
  EXPECT_EQ(read_file(runs()), "run\nrun\n");
}

TEST_F(NeoForgeOnAFullDisk, WhatTheInstallerCannotWriteFailsItsRunWithItsOwnWords) {
  REQUIRE_VOLUME(volume);
  // As the installer's processors would: a generated library bigger than the space left.
  const std::string installer =
      java("set -e\nmkdir -p libraries\nhead -c 600000 /dev/zero > libraries/client-generated.jar\n");
  testing::VolumeFiller filler(volume / "filler", kLeftFree);

  const Status full = run(installer);

  ASSERT_FALSE(full);
  EXPECT_NE(display_text(full.error()).find("NeoForge installer завершился с ошибкой (exit code: 1): "),
            std::string::npos);
  EXPECT_NE(full.error().detail.find("No space left on device"), std::string::npos) << full.error();
  EXPECT_FALSE(stdfs::exists(marker()));

  filler.free_all();
  ASSERT_TRUE(run(installer));
  EXPECT_EQ(read_file(marker()), "21.1.77");
  EXPECT_EQ(stdfs::file_size(root() + "/libraries/client-generated.jar"), 600000u);
}

TEST(GameLogsOnAFullDisk, TheLinesStillReachTheBufferAndThePageAndTheFailureIsTold) {
  const testing::SmallVolume volume(256 * 1024);
  REQUIRE_VOLUME(volume);
  const std::string log = volume / "logs/minecraft-latest.log";
  write_file(log, "");
  testing::VolumeFiller filler(volume / "filler");
  GameLogState state;
  testing::RecordingEvents events;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  platform::UniqueFd read_end(fds[0]);
  platform::UniqueFd write_end(fds[1]);
  const std::string line(100, 'g');
  std::thread game([&] {
    for (int i = 0; i < 3000; ++i) {
      const std::string bytes = line + "\n";
      if (::write(write_end.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    }
    write_end.reset();
  });

  ::testing::internal::CaptureStderr();
  read_game_output(std::move(read_end), "stdout",
                   platform::UniqueFd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)), state, &events);
  const std::string told = ::testing::internal::GetCapturedStderr();
  game.join();

  EXPECT_EQ(state.snapshot().size(), GameLogState::kCapacity);
  EXPECT_EQ(events.payloads("minecraft-log").size(), 3000u) << "the game's output was read to its end";
  EXPECT_EQ(told,
            "minecraft-latest.log: cannot write the game's stdout: No space left on device (os error 28); "
            "the lines it cannot take go to the game-log window only\n");
}

// Calls `on_line` with the count of lines so far, on the reader's thread, after each line.
class CountingEvents : public EventSink {
 public:
  explicit CountingEvents(std::function<void(int)> on_line) : on_line_(std::move(on_line)) {}
  void emit(std::string_view event, const EventPayload&) override {
    if (event == "minecraft-log") on_line_(++lines_);
  }

 private:
  std::function<void(int)> on_line_;
  int lines_ = 0;
};

TEST(GameLogsOnAFullDisk, ALineTheDiskCutsShortLeavesNoPieceAndLaterLinesFollowWhole) {
  const auto numbered = [](int i, size_t length) {
    std::string text = "line " + std::to_string(i) + " ";
    return text + std::string(length - text.size(), 'g');
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    size_t left_free;
    int freed_after;      // the line after which the player frees the disk; 0 for never
    size_t whole_at_end;  // how many of the last lines must all be in the log
  };
  std::vector<Case> cases;
  {
    // Two pages free: a 101-byte line is cut where they end, and later lines find room.
    Case short_lines{"short lines, the disk freed", {}, 8192, 200, 100};
    for (int i = 1; i <= 300; ++i) short_lines.lines.push_back(numbered(i, 100));
    cases.push_back(short_lines);
    // A line longer than a read is written piece by piece; taking back its cut head makes
    // room again, where its tail alone must not go.
    Case long_line{"a long line, then short ones", {numbered(1, 20000)}, 12288, 0, 100};
    for (int i = 2; i <= 101; ++i) long_line.lines.push_back(numbered(i, 100));
    cases.push_back(long_line);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::SmallVolume volume(256 * 1024);
    REQUIRE_VOLUME(volume);
    const std::string log = volume / "logs/minecraft-latest.log";
    write_file(log, "");
    testing::VolumeFiller filler(volume / "filler", c.left_free);
    std::string output;
    for (const std::string& text : c.lines) output += text + "\n";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(fds[0]);
    {
      platform::UniqueFd write_end(fds[1]);
      ASSERT_LE(output.size(), 64u * 1024) << "the whole output must fit in the pipe";
      ASSERT_EQ(::write(write_end.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
    }
    CountingEvents events([&](int lines) {
      if (lines == c.freed_after) filler.free_all();
    });
    GameLogState state;

    ::testing::internal::CaptureStderr();
    read_game_output(std::move(read_end), "stdout",
                     platform::UniqueFd(::open(log.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)), state, &events);
    (void)::testing::internal::GetCapturedStderr();

    // Every line of the log is a whole line of the game's, in the game's order.
    const std::string text = read_file(log);
    std::vector<std::string> logged;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) logged.push_back(line);
    auto next = c.lines.begin();
    for (const std::string& line : logged) {
      next = std::find(next, c.lines.end(), line);
      ASSERT_NE(next, c.lines.end()) << "a piece of a line was left in the log: " << line.substr(0, 40)
                                     << "… (" << line.size() << " bytes)";
      ++next;
    }
    EXPECT_LT(logged.size(), c.lines.size()) << "the disk was never full";
    ASSERT_GE(logged.size(), c.whole_at_end);
    EXPECT_TRUE(std::equal(logged.end() - c.whole_at_end, logged.end(), c.lines.end() - c.whole_at_end))
        << "the lines that found room are all in the log";
    EXPECT_TRUE(text.empty() || text.back() == '\n');
  }
}

}  // namespace
}  // namespace velk
