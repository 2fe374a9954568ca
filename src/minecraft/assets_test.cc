#include "minecraft/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "downloader/file_digest.h"
#include "minecraft/install_test_support.h"
#include "testing/recording_events.h"
#include "testing/test_data.h"
#include "url/url.h"

namespace velk {
namespace {

using namespace std::chrono_literals;
using testing::FakeGameServer;
using testing::RecordedWaits;
using testing::RecordingEvents;
using testing::TempDir;

std::string sha1_of(const std::string& bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// Counts jobs running at once and the most seen.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void enter() {
    const int running = ++now;
    int seen = most.load();
    while (running > seen && !most.compare_exchange_weak(seen, running)) {
    }
  }
  void leave() { --now; }
};

TEST(RunBounded, RunsEveryJobOnceWithTheLimitInFlight) {
  Concurrency concurrency;
  std::vector<std::atomic<int>> runs(50);
  ASSERT_TRUE(run_bounded(runs.size(), 8, [&](size_t i) -> Status {
    concurrency.enter();
    std::this_thread::sleep_for(2ms);
    ++runs[i];
    concurrency.leave();
    return {};
  }));
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  EXPECT_LE(concurrency.most.load(), 8);
  EXPECT_GE(concurrency.most.load(), 2);
  EXPECT_TRUE(
      run_bounded(0, 8, [](size_t) -> Status { return unexpected(LauncherError::network("never")); }));
}

TEST(RunBounded, StartsNothingAfterTheFirstFailureAndLetsRunningJobsFinish) {
  // Job 2 fails at once; the others run on well after it, so the order of the two
  // failures and the jobs started never hang on a few milliseconds of scheduling.
  std::mutex mutex;
  std::condition_variable failed;
  bool job_2_returning = false;
  std::set<size_t> started, finished;
  const auto status = run_bounded(100, 8, [&](size_t i) -> Status {
    {
      std::lock_guard lock(mutex);
      started.insert(i);
    }
    if (i == 2) {
      std::lock_guard lock(mutex);
      finished.insert(i);
      job_2_returning = true;
      failed.notify_all();
      return unexpected(LauncherError::network("first"));
    }
    {
      std::unique_lock lock(mutex);
      failed.wait_for(lock, 20s, [&] { return job_2_returning; });
    }
    std::this_thread::sleep_for(i == 5 ? 400ms : 200ms);
    {
      std::lock_guard lock(mutex);
      finished.insert(i);
    }
    if (i == 5) return unexpected(LauncherError::network("second"));
    return {};
  });
  ASSERT_FALSE(status);
  EXPECT_TRUE(job_2_returning);
  EXPECT_EQ(status.error(), LauncherError::network("first"));
  EXPECT_EQ(started, finished);
  EXPECT_LE(started.size(), 8u);
  EXPECT_LT(*started.rbegin(), 8u);
}

struct AssetInstall : ::testing::Test {
  FakeGameServer game;
  http::Client client{game.client_options()};
  RecordingEvents events;
  RecordedWaits waits;
  InstallContext context = game.context(&events, waits);
  TempDir dir;
  AssetSources sources{.client = &client,
                       .context = &context,
                       .objects_directory = dir / "assets/objects",
                       .object_base = "https://assets.game.test"};
  std::mutex mutex;
  std::map<std::string, std::string> published;  // by URL path
  std::vector<std::string> requested;            // URL paths, every mirror request
  Concurrency concurrency;

  // The mirror answers published objects after a short pause, so that downloads overlap.
  void SetUp() override {
    game.server().serve("/api/v1/mirror", [this](const testing::RecordedRequest& request) {
      const auto direct = url::parse(request.query_value("url").value_or(""));
      const std::string path = direct ? std::string(direct->pathname()) : "";
      concurrency.enter();
      std::this_thread::sleep_for(3ms);
      concurrency.leave();
      std::lock_guard lock(mutex);
      requested.push_back(path);
      const auto found = published.find(path);
      if (found == published.end()) return testing::reply(404, "not mirrored");
      return testing::reply(200, found->second);
    });
  }

  AssetObject publish(const std::string& bytes) {
    const std::string hash = sha1_of(bytes);
    std::lock_guard lock(mutex);
    published["/" + hash.substr(0, 2) + "/" + hash] = bytes;
    return {hash, bytes.size()};
  }
  size_t request_count() {
    std::lock_guard lock(mutex);
    return requested.size();
  }
};

TEST_F(AssetInstall, GeneratedIndexInstallsEightAtATimeAndOnlyOnce) {
  AssetObjects index;
  for (int i = 0; i < 300; ++i)
    index.objects["minecraft/sounds/" + std::to_string(i) + ".ogg"] =
        publish("object " + std::to_string(i) + std::string(static_cast<size_t>(i * 13), 'x'));
  // Two names, one file: downloaded once.
  index.objects["minecraft/lang/copy.json"] = index.objects["minecraft/sounds/7.ogg"];

  ASSERT_TRUE(install_asset_objects(sources, index));

  EXPECT_EQ(request_count(), 300u);
  EXPECT_EQ(std::set<std::string>(requested.begin(), requested.end()).size(), 300u);
  // Never more than eight at once; how many overlap in practice depends on the machine's load.
  EXPECT_LE(concurrency.most.load(), static_cast<int>(kAssetsInFlight));
  EXPECT_GE(concurrency.most.load(), 2) << "downloads must overlap";
  for (const auto& [name, object] : index.objects) {
    const std::string path = "/" + object.hash.substr(0, 2) + "/" + object.hash;
    EXPECT_EQ(testing::read_file(dir / ("assets/objects" + path)), published[path]) << name;
  }

  // A second install finds every object valid on disk.
  ASSERT_TRUE(install_asset_objects(sources, index));
  EXPECT_EQ(request_count(), 300u);
}

// Deterministic bytes of `size`, different for every seed: the first eight bytes already are.
std::string generated_bytes(uint64_t seed, size_t size) {
  std::string bytes(size, '\0');
  uint64_t state = seed;
  for (size_t at = 0; at < size; at += 8) {
    uint64_t word = (state += 0x9e3779b97f4a7c15);  // splitmix64
    word = (word ^ (word >> 30)) * 0xbf58476d1ce4e5b9;
    word = (word ^ (word >> 27)) * 0x94d049bb133111eb;
    word ^= word >> 31;
    std::memcpy(bytes.data() + at, &word, std::min<size_t>(8, size - at));
  }
  return bytes;
}

// The names and sizes of a real index (1305 objects, about 130 MB) with content of our own,
// served straight from the asset host's memory.
TEST(AssetInstallFullSize, TheSizesOfARealIndexInstallAndThenNeedNoRequest) {
  const std::string index_file = VELK_TESTDATA_DIR "/minecraft/assets/indexes/1.12.json";
  VELK_REQUIRE_TEST_DATA(index_file);
  const auto real = parse_asset_index(testing::read_file(index_file));
  ASSERT_TRUE(real);
  ASSERT_EQ(real->objects.size(), 1305u);

  FakeGameServer game;
  http::Client client{game.client_options()};
  RecordingEvents events;
  RecordedWaits waits;
  // No mirrored hosts: every object comes from the asset host itself.
  const InstallContext context = new_install_context(&events, game.api_base(), {}, waits.function());
  TempDir dir;
  const AssetSources sources{.client = &client,
                             .context = &context,
                             .objects_directory = dir / "assets/objects",
                             .object_base = "https://assets.game.test"};

  AssetObjects index;
  std::map<std::string, std::string> contents;  // by URL path
  uint64_t total = 0;
  for (const auto& [name, object] : real->objects) {
    std::string bytes = generated_bytes(contents.size() + 1, object.size);
    const std::string hash = sha1_of(bytes);
    const std::string path = "/" + hash.substr(0, 2) + "/" + hash;
    game.server().serve_bytes(path, bytes);
    index.objects[name] = {hash, object.size};
    total += object.size;
    contents[path] = std::move(bytes);
  }
  ASSERT_EQ(contents.size(), 1305u);
  EXPECT_GT(total, 120'000'000u);
  EXPECT_EQ(kAssetsInFlight, 8u);

  const auto requests = [&] {
    size_t count = 0;
    for (const auto& [path, bytes] : contents) count += game.server().requests(path).size();
    return count;
  };

  ASSERT_TRUE(install_asset_objects(sources, index));
  EXPECT_EQ(requests(), 1305u);
  EXPECT_TRUE(waits.waits().empty());
  for (const auto& [path, bytes] : contents)
    ASSERT_TRUE(testing::read_file(dir / ("assets/objects" + path)) == bytes) << path;

  ASSERT_TRUE(install_asset_objects(sources, index));
  EXPECT_EQ(requests(), 1305u);
}

TEST_F(AssetInstall, OfflineStopsStartingDownloadsAfterTheFirstFailure) {
  AssetObjects index;
  for (int i = 0; i < 60; ++i) {
    const std::string bytes = "missing " + std::to_string(i);
    index.objects[std::to_string(i)] = {sha1_of(bytes), bytes.size()};
  }

  const auto status = install_asset_objects(sources, index);

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::Network);
  EXPECT_TRUE(status.error().detail.starts_with("Не удалось загрузить assets/")) << status.error().detail;
  EXPECT_LE(std::set<std::string>(requested.begin(), requested.end()).size(), kAssetsInFlight);
}

TEST_F(AssetInstall, AShortHashFailsTheStep) {
  AssetObjects index;
  index.objects["good"] = publish("good");
  index.objects["short"] = {"a", 1};
  const auto status = install_asset_objects(sources, index);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), LauncherError::minecraft("Некорректный asset hash"));
}

TEST_F(AssetInstall, AHashThatWouldReshapeThePathIsRefused) {
  for (const char* hash : {"../../etc", "ab/../../x", "ab?x=1", "ab#x"}) {
    AssetObjects index;
    index.objects["bad"] = {hash, 1};
    const auto status = install_asset_objects(sources, index);
    ASSERT_FALSE(status) << hash;
    EXPECT_EQ(status.error().kind, ErrorKind::Minecraft) << hash;
  }
  EXPECT_EQ(request_count(), 0u);
}

TEST(ParseAssetIndex, ReadsObjectsAndPassesTheReadersText) {
  const auto index = parse_asset_index(R"({"objects":{"a/b.png":{"hash":"ab12","size":3}}})");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->objects.at("a/b.png").hash, "ab12");
  EXPECT_EQ(index->objects.at("a/b.png").size, 3u);
  EXPECT_FALSE(parse_asset_index("{"));
}

}  // namespace
}  // namespace velk
