// What keeps the launcher from exiting for its own update: play presses being prepared and
// game sessions running. An update waits until none is left and then closes the gate, so that a
// press coming after that is refused with a text rather than cut off by the exit.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velk {

class PlayActivity {
 public:
  /// Counts one more activity; false, counting nothing, once an update has closed the gate.
  bool try_begin() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++count_;
    return true;
  }
  /// Counts one more activity even behind a closed gate: for one that belongs to an activity
  /// already counted (a game session started by a launch that holds the gate open).
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  /// Ends one activity; the last one to end wakes an update waiting for it.
  void end() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) idle_.notify_all();
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  /// Waits until no activity is counted, then closes the gate. `waiting` is called once, before
  /// the wait, when something is counted. False, at once, when another update closed it already.
  bool close_when_idle(const std::function<void()>& waiting) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (count_ > 0 && waiting) {
      lock.unlock();  // the callback may emit events; it must not run under the lock
      waiting();
      lock.lock();
    }
    idle_.wait(lock, [this] { return count_ == 0 || closed_; });
    if (closed_) return false;
    closed_ = true;
    return true;
  }
  /// Opens the gate again: the update that closed it could not start its new launcher.
  void reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
  bool closed_ = false;
};

/// Holds one counted activity for as long as it lives; a default-made one holds nothing.
class PlayActivityHold {
 public:
  PlayActivityHold() = default;
  /// Counts an activity on `activity` (may be null) with begin(): see there.
  explicit PlayActivityHold(std::shared_ptr<PlayActivity> activity) : activity_(std::move(activity)) {
    if (activity_) activity_->begin();
  }
  /// A hold counted with try_begin(): nothing once an update has closed the gate.
  static std::optional<PlayActivityHold> try_begin(std::shared_ptr<PlayActivity> activity) {
    if (!activity->try_begin()) return std::nullopt;
    PlayActivityHold hold;
    hold.activity_ = std::move(activity);
    return hold;
  }
  ~PlayActivityHold() { release(); }
  PlayActivityHold(PlayActivityHold&& other) noexcept : activity_(std::move(other.activity_)) {}
  PlayActivityHold& operator=(PlayActivityHold&& other) noexcept {
    if (this != &other) {
      release();
      activity_ = std::move(other.activity_);
    }
    return *this;
  }
  PlayActivityHold(const PlayActivityHold&) = delete;
  PlayActivityHold& operator=(const PlayActivityHold&) = delete;

 private:
  void release() {
    if (activity_) activity_->end();
    activity_.reset();
  }
  std::shared_ptr<PlayActivity> activity_;
};

}  // namespace velk
