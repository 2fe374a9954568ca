// Test helper: one accepted connection of the test server, with or without TLS.
#pragma once

#include <openssl/ssl.h>

#include <optional>
#include <string>
#include <string_view>

#include "testing/test_request.h"

namespace velk::testing {

class Connection {
 public:
  // Serves on `fd`, which stays owned by the caller; TLS when `ctx` is not null.
  Connection(int fd, SSL_CTX* ctx);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The TLS handshake; true at once for plain connections.
  bool handshake();
  // The next request with its body (Content-Length only), or nullopt when the peer closed,
  // the connection failed or the request is not HTTP/1.x.
  std::optional<RecordedRequest> read_request();
  // Writes all of `bytes`; false when the connection failed.
  bool send(std::string_view bytes);
  // Ends TLS politely (close_notify); the caller then closes the socket.
  void finish();

 private:
  long read_some(char* buffer, std::size_t size);

  int fd_;
  bool tls_;
  SSL* ssl_ = nullptr;  // null for plain connections
  std::string buffer_;  // bytes read past the previous request
};

}  // namespace velk::testing
