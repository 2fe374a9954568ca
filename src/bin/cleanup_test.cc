#include "bin/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/update_test_support.h"
#include "downloader/file_digest.h"
#include "portable_update/download.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;

// A second launcher started while this one's update waits for a game to end: its start-up
// sweep must spare the staged file the install is about to start, as it spares a swap's. The
// install keeps what the download answers until it starts the swap; the download alone makes
// it, so the record needs no signature here.
TEST(RemoveSwapLeftovers, SparesTheUpdateThatAnInstallWaitsToStart) {
  testing::UpdateFixture f;
  const std::string payload = testing::elf_payload(2'000'000);
  Sha256 digest;
  digest.update(payload);
  f.server.serve_bytes("/files/velk", payload);
  const PortableUpdate record{testing::newer_launcher_version(),
                              "n",
                              f.server.url_on(testing::kApiHost, "/files/velk"),
                              digest.finish(),
                              payload.size(),
                              "",
                              "Ed25519",
                              "velk-dev-key"};
  stdfs::create_directories(f.updates_folder());
  const StagingPaths paths = staging_paths(f.updates_folder(), record.version);
  CleanupOptions second_launcher;
  second_launcher.running_executable = [&]() -> Result<std::string> {
    return f.dir / "install/velk-launcher";
  };
  second_launcher.local_data_folder = f.runtime.local_data_folder;

  auto partial = claim_partial_file(paths);
  ASSERT_TRUE(partial) << partial.error();
  const http::Client client(f.app.http_options);
  auto held = download_update(record, paths, std::move(*partial), client, nullptr);
  ASSERT_TRUE(held) << held.error();
  remove_swap_leftovers(second_launcher);
  EXPECT_EQ(testing::read_file(paths.staged), payload);
  // Once the install has let go, the same sweep removes the file.
  *held = platform::UniqueFd();
  remove_swap_leftovers(second_launcher);
  EXPECT_FALSE(stdfs::exists(paths.staged));
}

}  // namespace
}  // namespace velk
