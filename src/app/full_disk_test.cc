// The launcher's own writers on a full disk: the update's download and the diagnostic log.
// Each says what went wrong, leaves nothing cut short that a later run would take for whole,
// and works again once the disk has room.
//
// The small volume lives in this thread's own mount namespace: the fixtures whose threads
// write to it are made after the volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "app/diagnostic_log.h"
#include "app/update_test_support.h"
#include "downloader/file_digest.h"
#include "portable_update/staging.h"
#include "testing/small_volume.h"
#include "testing/volume_filler.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;

constexpr char kFullDisk[] = "Ошибка файловой системы: No space left on device (os error 28)";

#define REQUIRE_VOLUME(volume) \
  if (!(volume).mounted()) GTEST_SKIP() << "no small file system: " << (volume).why_not()

TEST(UpdateOnAFullDisk, TheDownloadFailsWithTheCauseStagesNothingAndSucceedsWithRoom) {
  if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  const testing::SmallVolume volume(4 * 1024 * 1024);
  REQUIRE_VOLUME(volume);
  testing::UpdateFixture f;  // its threads start in the volume's namespace
  f.runtime.local_data_folder = [&]() -> Expected<std::string, std::string> { return volume / "local"; };
  const std::string payload = testing::elf_payload(2'000'000);
  Sha256 digest;
  digest.update(payload);
  f.server.serve_bytes("/files/velk", payload);
  const std::string version = testing::newer_launcher_version();
  const auto pend = [&] {
    f.pending.replace(testing::signed_record(version, "n", f.server.url_on(testing::kApiHost, "/files/velk"),
                                             digest.finish(), payload.size()));
  };
  const StagingPaths paths = staging_paths(volume / "local/updates", version);

  pend();
  testing::VolumeFiller filler(volume / "filler", payload.size() / 2);
  const auto full = install_launcher_update_answer(f.app, f.pending, f.runtime);

  ASSERT_FALSE(full);
  EXPECT_EQ(display_text(full.error()), kFullDisk);
  EXPECT_FALSE(stdfs::exists(paths.staged));
  EXPECT_TRUE(f.started.empty());
  EXPECT_TRUE(f.exit_codes.empty());

  filler.free_all();
  digest = Sha256();
  digest.update(payload);
  pend();
  const auto freed = install_launcher_update_answer(f.app, f.pending, f.runtime);
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(testing::read_file(paths.staged), payload);
  EXPECT_EQ(f.started.size(), 1u);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DiagnosticLogOnAFullDisk, ARecordTheFileCannotTakeLeavesNoPieceAndIsTold) {
  const testing::TempDir dir;  // standard output stands on the ordinary disk
  const std::string echo_path = dir / "stdout";
  const platform::UniqueFd echo(::open(echo_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(echo.valid());
  const testing::SmallVolume volume(64 * 1024);
  REQUIRE_VOLUME(volume);
  auto opened = open_diagnostic_log(volume / "logs", echo.get());
  ASSERT_TRUE(opened) << opened.error();
  DiagnosticLog& diagnostic = **opened;
  // The last page of the log is partly free, so the first record to fail is cut short.
  diagnostic.append({log::Level::Info, log::kTargetLib, std::string(1000, 'a')});
  testing::VolumeFiller filler(volume / "filler");

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) diagnostic.append({log::Level::Info, log::kTargetLib, std::string(1000, 'b')});
  const std::string told = ::testing::internal::GetCapturedStderr();
  filler.free_all();
  diagnostic.append({log::Level::Warn, log::kTargetLib, "after"});

  // Every line is one whole record: "[date][time]" (22 bytes), target, level and message.
  const std::string text = testing::read_file(diagnostic.path());
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(text.back(), '\n');
  const std::string first = "][velk_launcher_lib][INFO] " + std::string(1000, 'a');
  const std::string kept = "][velk_launcher_lib][INFO] " + std::string(1000, 'b');
  const std::string last = "][velk_launcher_lib][WARN] after";
  EXPECT_EQ(lines.front().size(), 21 + first.size());
  EXPECT_TRUE(lines.front().ends_with(first));
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 21 + kept.size()) << "line " << i << " is cut short";
    EXPECT_TRUE(lines[i].ends_with(kept)) << "line " << i;
  }
  EXPECT_EQ(lines.back().size(), 21 + last.size()) << lines.back().substr(0, 80);
  EXPECT_TRUE(lines.back().ends_with(last));
  EXPECT_EQ(lines_of(testing::read_file(echo_path)).size(), 10u) << "standard output has every record";
  EXPECT_EQ(told, diagnostic.path() +
                      ": a record could not be written: No space left on device; records go on to standard "
                      "output\n");
}

// velk-cli echoes the records to standard error: the note names the stream that has them.
TEST(DiagnosticLogOnAFullDisk, TheNoteNamesStandardErrorWhenTheRecordsAreEchoedThere) {
  const testing::SmallVolume volume(64 * 1024);
  REQUIRE_VOLUME(volume);
  auto opened = open_diagnostic_log(volume / "logs", STDERR_FILENO);
  ASSERT_TRUE(opened) << opened.error();
  testing::VolumeFiller filler(volume / "filler");

  ::testing::internal::CaptureStderr();
  (*opened)->append({log::Level::Info, log::kTargetLib, std::string(5000, 'b')});
  const std::string told = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(told.find((*opened)->path() +
                      ": a record could not be written: No space left on device; records go on to standard "
                      "error\n"),
            std::string::npos)
      << told.substr(0, 200);
  EXPECT_NE(told.find(std::string(5000, 'b') + "\n"), std::string::npos) << "the record was echoed";
}

}  // namespace
}  // namespace velk
