/*
 * Decides which browser origins may call the demo server and answers their CORS requests.
 * install_cors registers two handlers. A pre-routing handler answers every OPTIONS preflight
 * before any route runs. A post-routing handler echoes an allowed Origin back on routed answers.
 * Both decide through is_allowed_origin.
 */
#include "cors.h"

#include <algorithm>

namespace velk::demo {
namespace {

constexpr std::string_view kShellOrigin = "velk://localhost";

// Accepts one to five decimal digits; an empty port is refused.
bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void allow_origin(const httplib::Request& req, httplib::Response& res) {
  const std::string origin = req.get_header_value("Origin");
  // A request without an Origin header gives an empty string, which is refused, so such calls get
  // no CORS headers.
  if (!is_allowed_origin(origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  // The answer depends on the request's origin, so caches must key on it.
  res.set_header("Vary", "Origin");
}

}  // namespace

bool is_allowed_origin(std::string_view origin) {
  if (origin == kShellOrigin) return true;
  for (std::string_view local : {"http://localhost", "http://127.0.0.1"}) {
    if (origin == local) return true;
    if (origin.size() > local.size() + 1 && origin.substr(0, local.size()) == local &&
        origin[local.size()] == ':' && is_port(origin.substr(local.size() + 1)))
      return true;
  }
  return false;
}

void install_cors(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // Every other method returns Unhandled and goes on to normal routing.
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    if (!is_allowed_origin(req.get_header_value("Origin"))) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "content-type, authorization, x-reauth-token");
    // Browsers may reuse this preflight answer for 600 seconds before asking again.
    res.set_header("Access-Control-Max-Age", "600");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_post_routing_handler(allow_origin);
}

}  // namespace velk::demo
