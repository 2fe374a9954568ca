// Where the demo services listen: one loopback port, held alone.
#pragma once

#include <httplib.h>

#include <string>

#include "base/expected.h"

namespace velk::demo {

// Binds `server` to 127.0.0.1:`port` (0 picks a free port); the port bound. The HTTP library
// sets SO_REUSEPORT by default, with which a second demo server would share a port that one
// already listens on and take half of its connections: here the port is this server's alone,
// and a port in use is refused, saying so.
Expected<int, std::string> listen_on_loopback(httplib::Server& server, int port);

}  // namespace velk::demo
