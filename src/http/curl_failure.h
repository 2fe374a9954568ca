// How a libcurl failure reads as one of the HTTP client's failure kinds.
#pragma once

#include <curl/curl.h>

#include "manifest_trust/error.h"

namespace velk::http {

// The failure kind of a transfer that ended with `code`. `head_received`: the final
// response head had arrived, so what failed was reading the body. `redirected`: the
// transfer had followed a redirect, so a bad URL or scheme came from a Location.
HttpFailureKind classify_curl_failure(CURLcode code, bool head_received, bool redirected);

}  // namespace velk::http
