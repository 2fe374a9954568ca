// Cross-origin answers for the page: its requests come from the desktop shell's own
// scheme origin, or from a local development server while the page is worked on.
#pragma once

#include <httplib.h>

#include <string_view>

namespace velk::demo {

// The shell's origin, and "http://localhost" or "http://127.0.0.1" on any port.
bool is_allowed_origin(std::string_view origin);

// Answers every OPTIONS preflight (204 with the allowed methods and headers, or 403 for
// a foreign origin) and adds Access-Control-Allow-Origin to every answer for an allowed
// origin. Installs the server's pre- and post-routing handlers.
void install_cors(httplib::Server& server);

}  // namespace velk::demo
