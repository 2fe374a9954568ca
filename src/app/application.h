// What the command bodies reach through the application: events to every
// window, the two pools, the data folder, the shared state and the shell's
// own operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/play_flows.h"
#include "base/event_sink.h"
#include "base/play_activity.h"
#include "downloader/blocking_pool.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "minecraft/game_log_state.h"
#include "minecraft/launch_command.h"
#include "portable_update/pending_update.h"

namespace velk {

struct Application {
  EventSink* events = nullptr;
  BlockingPool blocking{64};  // files, renames, links, locks, extraction
  BlockingPool tasks{32};     // the task commands
  // The application data folder; the error is the resolver's text.
  std::function<Expected<std::string, std::string>()> data_folder;
  // Development and test overrides of the HTTP client (a CA, address overrides).
  http::ClientOptions http_options;
  GameLogState game_logs;
  PendingUpdate pending_update;
  // The update whose swap failed and started this launcher again: not installed again in
  // this run, so that a swap that cannot succeed does not repeat itself without end.
  std::optional<std::string> failed_update_version;
  // Play presses being prepared and game sessions whose watcher has not ended yet: an update
  // waits for them before it exits (shared, as a session may outlive a test's app).
  std::shared_ptr<PlayActivity> play_activity = std::make_shared<PlayActivity>();
  // The play presses the page has begun and not yet ended, each counted in `play_activity`.
  PagePlayFlows page_play_flows{play_activity};

  // The desktop shell's operations; a headless application leaves them empty.
  std::function<Status()> open_game_log_window;
  std::function<void(int)> request_exit;

  // Installs the game and starts it (the game-session code plugs in here).
  std::function<Result<uint32_t>(const LaunchMinecraftArguments&)> install_and_launch;
};

}  // namespace velk
