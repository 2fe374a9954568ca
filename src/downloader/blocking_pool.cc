#include "downloader/blocking_pool.h"

#include <algorithm>
#include <chrono>

namespace velk {

BlockingPool::BlockingPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> workers;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    // Dropping a queued job destroys its promise, so its waiter sees a lost task.
    queue_.clear();
    wake_.notify_all();
    all_done_.wait(lock, [this] { return threads_ == 0; });
    workers = std::move(workers_);
  }
  // Joined, so no thread of the pool outlives it.
  for (std::thread& worker : workers) worker.join();
}

void BlockingPool::join_finished() {
  for (const std::thread::id id : finished_) {
    const auto it = std::find_if(workers_.begin(), workers_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it == workers_.end()) continue;
    it->join();  // it has released the lock and is returning
    workers_.erase(it);
  }
  finished_.clear();
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;  // the job is dropped: its waiter sees a lost task
  queue_.push_back(std::move(job));
  // A woken idle thread counts as idle until it takes its job, so jobs queued
  // in quick succession must not all be left to the same one.
  if (queue_.size() > idle_ && threads_ < max_threads_) {
    join_finished();
    ++threads_;
    workers_.emplace_back([this] { worker(); });
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, std::chrono::seconds(10), [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woken) break;  // idle too long
      continue;
    }
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // The job's promise is destroyed unanswered: its waiter reports a lost task.
    }
    job = nullptr;
    lock.lock();
  }
  --threads_;
  finished_.push_back(std::this_thread::get_id());
  if (threads_ == 0) all_done_.notify_all();
}

}  // namespace velk
