// Shared pieces of the client tests: a client that trusts a test server, and handlers
// that keep what a transfer delivered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/client.h"
#include "testing/test_server.h"

namespace velk::http {

inline ClientOptions trusting(const testing::TestServer& server) {
  ClientOptions options;
  options.ca_file = server.ca_file();
  return options;
}

// Bytes that differ from position to position, so a shifted or cut body shows.
inline std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) % 256);
  return bytes;
}

struct Delivered {
  std::optional<ResponseHead> head;
  std::vector<std::string> chunks;
  bool chunk_before_head = false;

  std::string body() const {
    std::string all;
    for (const std::string& chunk : chunks) all += chunk;
    return all;
  }
};

inline BodyHandlers keep_in(Delivered& delivered) {
  BodyHandlers handlers;
  handlers.on_head = [&delivered](const ResponseHead& head) -> Status {
    delivered.head = head;
    return {};
  };
  handlers.on_chunk = [&delivered](std::string_view chunk) -> Status {
    if (!delivered.head) delivered.chunk_before_head = true;
    delivered.chunks.emplace_back(chunk);
    return {};
  };
  return handlers;
}

}  // namespace velk::http
