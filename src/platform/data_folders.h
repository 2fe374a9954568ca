// Where the launcher keeps its data: the application data folder (roaming on
// Windows) and the local one (for staged updates).
#pragma once

#include <string>

#include "base/expected.h"

namespace velk::platform {

inline constexpr const char* kApplicationIdentifier = "ru.zorvek.launcher";

// On Linux both are $XDG_DATA_HOME (else ~/.local/share) joined with the
// identifier. The error is the resolver's text ("unknown path").
Expected<std::string, std::string> application_data_folder();
Expected<std::string, std::string> local_data_folder();

}  // namespace velk::platform
