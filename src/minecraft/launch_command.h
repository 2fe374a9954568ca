// The launch_minecraft command: its arguments, the checks before anything
// is touched, and the hand-over to the install-and-launch routine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"
#include "minecraft/game_log_state.h"

namespace velk {

struct LaunchMinecraftArguments {
  SignedManifest envelope;
  std::string profileDirectory;
  std::string javaPath;
  std::string username;
  std::string uuid;
  std::string gameSessionToken;
  std::string clientNonce;
  uint32_t memoryMb = 0;
  bool showLogs = false;
  std::vector<std::string> disabledOptionalFiles;
  std::optional<uint32_t> windowWidth;
  std::optional<uint32_t> windowHeight;
  bool fullscreen = false;
  std::string additionalJvmArguments;
  bool autoConnect = false;
};

// Reads the arguments in order; a failure is the command's "invalid args" rejection text.
Expected<LaunchMinecraftArguments, std::string> read_launch_minecraft_arguments(
    const nlohmann::json& arguments);

struct LaunchSteps {
  // Shows and focuses the game-log window, creating it when missing.
  std::function<Status()> open_game_log_window;
  // Installs the game and starts it; answers the process id.
  std::function<Result<uint32_t>(const LaunchMinecraftArguments&)> install_and_launch;
};

// Validates the envelope, checks the session values, opens the log window when
// asked, then installs and starts the game.
Result<uint32_t> launch_minecraft(const LaunchMinecraftArguments& arguments, const LaunchSteps& steps);

}  // namespace velk
