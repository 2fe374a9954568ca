#include "bin/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/update_test_support.h"
#include "downloader/file_digest.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;

// A second launcher started while this one's update waits for a game to end: its start-up
// sweep must spare the staged file the install is about to start, as it spares a swap's.
TEST(RemoveSwapLeftovers, SparesTheUpdateThatAnInstallWaitsToStart) {
  if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  testing::UpdateFixture f;
  const std::string payload = testing::elf_payload(2'000'000);
  Sha256 digest;
  digest.update(payload);
  f.server.serve_bytes("/files/velk", payload);
  f.pending.replace(testing::signed_record(testing::newer_launcher_version(), "n",
                                           f.server.url_on(testing::kApiHost, "/files/velk"), digest.finish(),
                                           payload.size()));
  const std::string staged = staging_paths(f.updates_folder(), testing::newer_launcher_version()).staged;
  CleanupOptions second_launcher;
  second_launcher.running_executable = [&]() -> Result<std::string> {
    return f.dir / "install/velk-launcher";
  };
  second_launcher.local_data_folder = f.runtime.local_data_folder;

  bool staged_after_sweep = false;
  auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
  testing::HookedEvents sweeping(f.events, "launcher-update-waiting", [&] {
    remove_swap_leftovers(second_launcher);
    staged_after_sweep = stdfs::exists(staged);
    game.reset();
  });
  f.app.events = &sweeping;
  auto installed = install_launcher_update(f.app, f.pending, f.runtime);
  f.app.events = &f.events;

  EXPECT_TRUE(staged_after_sweep);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(f.started_bytes.size(), 1u);
  EXPECT_TRUE(f.started_bytes[0] == payload);
  // Once the install has let go, the same sweep removes the file.
  remove_swap_leftovers(second_launcher);
  EXPECT_FALSE(stdfs::exists(staged));
}

}  // namespace
}  // namespace velk
