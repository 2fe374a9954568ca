// The install-and-launch routine behind launch_minecraft: option checks, version
// and loader, game files, the argument list, then the protected-files check and
// the start of the game with its output readers and session watcher.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "downloader/blocking_pool.h"
#include "downloader/optional_files.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"
#include "minecraft/game_log_state.h"
#include "minecraft/game_services.h"
#include "minecraft/game_session.h"
#include "minecraft/install_context.h"
#include "minecraft/launch_command.h"

namespace velk {

// The values the five VELK_* variables of the game's environment carry.
struct GameIdentity {
  std::string gameSessionToken;
  std::string clientNonce;
  std::string apiBaseUrl;
};

struct GameStartRequest {
  std::string java_path;
  std::string profile_directory;
  const ProfileManifest* manifest = nullptr;  // borrowed for the call; the session keeps a copy
  DisabledSet disabled;
  std::vector<std::string> arguments;  // the Java process's arguments, in order
  GameIdentity identity;
  EventSink* events = nullptr;                // the launch's own events (the refusal)
  std::shared_ptr<EventSink> session_events;  // the readers' and the watcher's events
  GameLogState* logs = nullptr;               // must outlive the game's readers
  BlockingPool* pool = nullptr;               // must outlive the session
  SessionCheckIntervals check_intervals;
  std::shared_ptr<PlayActivity> play_activity;  // counts the session while it runs; may be null
};

// Arms the watch, checks the protected files, truncates the log files, clears
// the buffer, starts the game and hands it to its readers and its watcher.
// Answers the process id. A refusal emits `protected-files-changed` (not
// terminated) on `events` and fails; a failure once the game runs ends and
// reaps it first.
Result<uint32_t> start_game(const GameStartRequest& request);

struct LaunchRequest {
  const LaunchMinecraftArguments* arguments = nullptr;  // borrowed for the call
  std::string api_base_url;                             // no trailing "/"
  EventSink* events = nullptr;
  GameLogState* logs = nullptr;
  BlockingPool* pool = nullptr;
  std::shared_ptr<PlayActivity> play_activity;  // may be null
  GameServices services = official_game_services();
  http::ClientOptions client_options = game_client_options();
  RetryWait wait = sleep_between_attempts;
};

struct LaunchedGame {
  uint32_t pid = 0;
  // Holds the session's events; release it once the launch has been answered.
  std::shared_ptr<HeldEvents> session_events;
};

// Checks the launch options, resolves the version and the loader, installs the
// game files, builds the argument list and starts the game; the first failure
// ends it.
Result<LaunchedGame> install_and_launch_minecraft(const LaunchRequest& request);

}  // namespace velk
