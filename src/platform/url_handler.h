// Hands a URL to the desktop's handler for it (the default browser for https).
#pragma once

#include <string>

#include "manifest_trust/error.h"

namespace velk::platform {

/// Starts the system URL handler with `url` (already serialised) and returns without waiting for
/// it; the child is reaped in the background. Filesystem with the system's text when it cannot
/// be started. On Linux the handler is `xdg-open` from PATH.
Status open_with_system_handler(const std::string& url);

}  // namespace velk::platform
