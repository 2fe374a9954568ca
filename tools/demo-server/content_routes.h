// The routes of the demo content: profiles, launcher configuration, signed manifests,
// server status, the download mirror, the update record and the served files.
#pragma once

#include <httplib.h>

#include "demo_content.h"

namespace velk::demo {

inline constexpr char kMinimumLauncherVersion[] = "0.6.0";

// `content` must outlive the server. The profile routes need no bearer token: the page
// sends one while signed in, and the list is public either way.
void register_content_routes(httplib::Server& server, const DemoContent& content);

// Answers every failed request that has no body yet with the API's error envelope
// ({"error":{"code","message"}}), a 404 with the code "NOT_FOUND".
void install_error_envelope(httplib::Server& server);

}  // namespace velk::demo
