// The application's fixed configuration: identity, the page's origin and policy, and the two
// windows the shell creates. Nothing of it is read at run time.
#pragma once

#include <string>
#include <string_view>

#include "base/build_version.h"

namespace velk::shell {

inline constexpr std::string_view kProductName = "VELK Launcher";
inline constexpr std::string_view kVersion = kBuildVersion;
inline constexpr std::string_view kIdentifier = "ru.zorvek.launcher";
inline constexpr std::string_view kOs = "linux";
inline constexpr std::string_view kArch = "x86_64";

// The page's origin: a custom scheme served from the embedded assets, never the network.
inline constexpr std::string_view kScheme = "velk";
inline constexpr std::string_view kOrigin = "velk://localhost";
inline constexpr std::string_view kEntryUri = "velk://localhost/index.html";

// The script-message handler that carries the page's calls.
inline constexpr std::string_view kMessageHandlerName = "velk";
// The attribute that turns an element into a handle for moving the frameless window.
inline constexpr std::string_view kDragRegionAttribute = "data-velk-drag-region";

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kGameLogsLabel = "game-logs";

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 1100;  // logical pixels; also the minimum and the maximum
  int height = 720;
  bool resizable = false;
  bool maximizable = false;
  bool decorated = false;  // the page draws its own title bar
  bool centred = true;
};

WindowConfig main_window_spec();
WindowConfig game_log_window_spec();

/// The content security policy sent with every page of the application's origin.
std::string content_security_policy();

/// True when `uri` belongs to the application's origin (scheme, host and no port, exactly).
bool is_application_uri(std::string_view uri);

}  // namespace velk::shell
