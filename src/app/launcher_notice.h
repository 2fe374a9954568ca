// What the player was told about the last play press when the launcher left for its update right
// after it (why the game ended, or why the launch was refused): kept in the data folder for the
// launcher that starts next, which shows it once.
#pragma once

#include <optional>
#include <string>

#include "manifest_trust/error.h"

namespace velk {

inline constexpr const char* kLauncherNoticeFile = "launcher-notice.txt";

/// Writes `text` as the notice in `data_folder`, whole or not at all (a link there is replaced,
/// never followed). Filesystem with the system's text on failure.
Status write_launcher_notice(const std::string& data_folder, const std::string& text);

/// The notice in `data_folder`, removed as it is read; nothing when there is none.
/// Filesystem with the system's text when it cannot be read or removed.
Result<std::optional<std::string>> take_launcher_notice(const std::string& data_folder);

}  // namespace velk
