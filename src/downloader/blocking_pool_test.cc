#include "downloader/blocking_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velk {
namespace {

// The sync's download lanes are long jobs spawned together; each needs its own thread.
TEST(BlockingPoolTest, JobsSpawnedTogetherRunAtOnceEvenWithAnIdleThread) {
  BlockingPool pool(16);
  ASSERT_TRUE(pool.run([]() -> Status { return {}; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its thread is idle by now

  constexpr int kJobs = 4;
  std::mutex mutex;
  std::condition_variable all_here;
  int arrived = 0;
  auto job = [&]() -> Status {
    std::unique_lock lock(mutex);
    ++arrived;
    all_here.notify_all();
    // Jobs queued behind another one would never arrive; the time-out only ends the test.
    if (!all_here.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kJobs; }))
      return unexpected(LauncherError::filesystem("ran one after another"));
    return {};
  };
  std::vector<std::future<Status>> running;
  for (int i = 0; i < kJobs; ++i) running.push_back(pool.spawn(job));
  for (auto& result : running) {
    const Status status = BlockingPool::wait(result);
    EXPECT_TRUE(status) << status.error();
  }
}

}  // namespace
}  // namespace velk
