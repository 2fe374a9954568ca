// The game-log window holds the launcher while it is open: an update that waits for play waits
// for the player to close it too, so that the window never closes by itself before it has shown
// the game's last lines.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "base/play_activity.h"

namespace velk {

class GameLogWindowHold {
 public:
  explicit GameLogWindowHold(std::shared_ptr<PlayActivity> activity) : activity_(std::move(activity)) {}

  /// The window is open: holds the launcher, once however often it is opened; nothing once an
  /// update is leaving (the launcher ends in a moment).
  void opened() {
    std::lock_guard lock(mutex_);
    if (!hold_) hold_ = PlayActivityHold::try_begin(activity_);
  }
  /// The window has closed: lets an update waiting for it go.
  void closed() {
    std::optional<PlayActivityHold> ended;  // released after the lock
    std::lock_guard lock(mutex_);
    ended.swap(hold_);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<PlayActivity> activity_;
  std::optional<PlayActivityHold> hold_;
};

}  // namespace velk
