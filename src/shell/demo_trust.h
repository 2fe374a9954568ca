// A demo build talks to the loopback demo services, whose certificate comes from their own
// CA in the build folder. Other builds trust only the system's roots: both calls do nothing.
#pragma once

#include <webkit2/webkit2.h>

#include "http/client.h"

namespace velk::shell {

// libcurl trusts the demo CA file (read when a request is made).
void apply_demo_http_trust(http::ClientOptions& options);

// The web view accepts the demo server's certificate for its host. A missing certificate
// file (demo server never started) is logged; the page's requests then fail as untrusted.
void allow_demo_certificate(WebKitWebContext* context);

}  // namespace velk::shell
