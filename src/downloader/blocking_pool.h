// A pool of threads for work that blocks: files, renames, links, locks, extraction.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "manifest_trust/error.h"

namespace velk {

class BlockingPool {
 public:
  // Threads are started on demand up to `max_threads` and end after a while idle.
  explicit BlockingPool(size_t max_threads = 64);
  ~BlockingPool();  // waits for running jobs; jobs not yet started are lost
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` (returning Result<T> or Status) on a pool thread and waits for it.
  // A job lost before it answers (it threw, or the pool shut down first) fails
  // with Filesystem "background task failed".
  template <class F>
  auto run(F&& job) -> std::invoke_result_t<F> {
    auto future = spawn(std::forward<F>(job));
    return wait(future);
  }

  // Starts `job` on a pool thread; `wait` takes its answer.
  template <class F>
  auto spawn(F&& job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    submit(
        [promise = std::move(promise), job = std::forward<F>(job)]() mutable { promise->set_value(job()); });
    return future;
  }

  // The answer of a spawned job; a lost job is Filesystem "background task failed".
  template <class R>
  static R wait(std::future<R>& future) {
    try {
      return future.get();
    } catch (...) {
      return unexpected(task_lost());
    }
  }

  static LauncherError task_lost() { return LauncherError::filesystem("background task failed"); }

 private:
  // Only the job holds its promise: a job dropped unanswered breaks the promise,
  // which wakes its waiter.
  void submit(std::function<void()> job);
  void worker();
  void join_finished();  // REQUIRES: mutex_ is held

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> finished_;  // workers that ended while idle, to be joined
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace velk
