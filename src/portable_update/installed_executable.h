// Which launcher file the swap may replace: the one rule both the install (before it downloads)
// and the swap (before it changes anything) go by.
#pragma once

#include <string>

namespace velk {

/// True when `installed` is an absolute path naming a regular file (links followed) with an
/// execute bit and the ELF magic, whose name is neither a staged copy's nor a backup's. A file
/// replaced while it ran, whose path the system reports as "… (deleted)", names nothing there.
bool swap_may_replace(const std::string& installed);

}  // namespace velk
