// The play presses and token rotations the page has begun and not yet ended. Each holds the
// launcher's play activity open, so that an update does not end the launcher between the steps
// of a press (the page asks the API server for the manifest and the game session between its
// commands), nor between the server's rotation of the refresh token and the storing of the new one.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
  /// Forgets the notice of an earlier press.
  Status begin();
  /// Counts one token rotation, which holds the launcher as a press does but keeps the notice.
  Status hold();
  /// Ends one press begun; without one, does nothing. `notice`, when given, is what the page told
  /// the player at the press's end (why the game ended, why the launch was refused), kept for an
  /// update that leaves right after it.
  void end(std::optional<std::string> notice = std::nullopt);
  /// The notice of the last press that ended with one, unless a press began since.
  std::optional<std::string> notice() const;
  /// Ends every press begun: a page loaded anew (after its web process died) starts with none.
  void end_all();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<PlayActivity> activity_;
  std::vector<PlayActivityHold> holds_;
  std::optional<std::string> notice_;
};

}  // namespace velk
