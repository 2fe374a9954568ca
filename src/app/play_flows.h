// The play presses the page has begun and not yet ended. Each holds the launcher's play
// activity open, so that an update does not end the launcher between the steps of a press
// (the page asks the API server for the manifest and the game session between its commands).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/play_activity.h"
#include "manifest_trust/error.h"

namespace velk {

/// The refusal of a play press once an update has closed the gate: the launcher is leaving.
LauncherError leaving_for_update_error();

class PagePlayFlows {
 public:
  explicit PagePlayFlows(std::shared_ptr<PlayActivity> activity) : activity_(std::move(activity)) {}

  /// Counts one press; fails with leaving_for_update_error() once an update closed the gate.
  Status begin();
  /// Ends one press begun; without one, does nothing.
  void end();
  /// Ends every press begun: a page loaded anew (after its web process died) starts with none.
  void end_all();

 private:
  std::mutex mutex_;
  std::shared_ptr<PlayActivity> activity_;
  std::vector<PlayActivityHold> holds_;
};

}  // namespace velk
