// Test helper: the built-in answers of the test server, each as a Responder.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "testing/test_request.h"
#include "testing/test_server.h"

namespace velk::testing {

// What an answer sees of its connection.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // Writes `bytes` as they are; false when the connection failed.
  virtual bool send(std::string_view bytes) = 0;
  // Waits `delay`; false when the server stops meanwhile.
  virtual bool pause(std::chrono::milliseconds delay) = 0;
  // Waits until the route is released; false when the server stops first.
  virtual bool wait_for_release() = 0;
};

// Answers one request; returns whether the connection may carry another one.
using Responder = std::function<bool(const RecordedRequest&, Exchange&)>;

Responder bytes_responder(std::string bytes, ServeOptions options);
Responder status_responder(int status, std::string body);
Responder redirect_responder(int status, std::string location);
Responder short_body_responder(std::string bytes, std::size_t sent);
Responder close_mid_body_responder(std::string bytes, std::size_t sent);
Responder overlong_responder(std::string bytes, std::string extra, Framing framing);
Responder stall_responder(std::string bytes, std::size_t sent);
Responder handler_responder(Handler handler);

}  // namespace velk::testing
