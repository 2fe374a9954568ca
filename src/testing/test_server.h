// Test helper: a loopback HTTPS server that tests program per path.
//
//   TestServer server;
//   server.serve_bytes("/files/a.jar", bytes);
//   client_options.ca_file = server.ca_file();
//   ... fetch server.url("/files/a.jar") ...
//   EXPECT_EQ(server.requests("/files/a.jar").size(), 1u);
//
// It listens on 127.0.0.1 on a port the system picks, answers on its own threads
// (one per connection, HTTP/1.1 with keep-alive) and stops in its destructor.
// Test code only: never linked into the launcher.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_request.h"

namespace velk::testing {

struct TestServerOptions {
  // Names besides "localhost" and 127.0.0.1 that the certificate covers; a client reaches
  // them through its resolve option with resolve_entry(name).
  std::vector<std::string> extra_dns_names = {};
  // Plain http:// instead of https://, for redirects that leave TLS.
  bool plain_http = false;
};

// How a body is delimited: a Content-Length header or the chunked transfer coding.
enum class Framing { ContentLength, Chunked };

struct ServeOptions {
  bool honour_range = true;  // false: a range request gets 200 and the whole body
  Framing framing = Framing::ContentLength;
  // When trickle_bytes > 0 the body goes out in pieces of that size, each after trickle_delay.
  std::size_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_delay{0};
  std::string content_type = "application/octet-stream";
};

// The answer of a custom handler, sent with a Content-Length.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  HeaderList headers;  // more headers
};
using Handler = std::function<Reply(const RecordedRequest&)>;

class TestServer {
 public:
  TestServer();
  explicit TestServer(TestServerOptions options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>" followed by `path_and_query`.
  std::string url(std::string_view path_and_query) const;
  // The same on another name, e.g. "https://cdn.zorvek.example:<port>/x".
  std::string url_on(std::string_view host, std::string_view path_and_query) const;
  // "host:<port>:127.0.0.1", for the client's resolve list.
  std::string resolve_entry(std::string_view host) const;
  // The CA file that makes the certificate trusted; "" for a plain server.
  std::string ca_file() const;

  // Routes match the path exactly (the query is not part of it). Registering a path again
  // replaces its behaviour and keeps its record. Other paths get 404.

  // `bytes`, with 206 and Content-Range for one satisfiable byte range, 416 for one past the end.
  void serve_bytes(const std::string& path, std::string bytes, ServeOptions options = {});
  // Bytes other than `bytes`, of the same length: a corrupted file.
  void serve_wrong_content(const std::string& path, const std::string& bytes);
  // `status` with `body` (e.g. 404, 500).
  void serve_status(const std::string& path, int status, std::string body = {});
  // `status` (301, 302, 307, ...) with a Location header.
  void serve_redirect(const std::string& path, std::string location, int status = 302);
  // Declares the length of `bytes`, sends only the first `sent`, then closes.
  void serve_short_body(const std::string& path, std::string bytes, std::size_t sent);
  // Chunked, sends the first `sent` bytes of `bytes`, then closes without the last chunk.
  void serve_close_mid_body(const std::string& path, std::string bytes, std::size_t sent);
  // Sends `bytes` followed by `extra`. With ContentLength the header declares only
  // `bytes` (more than declared) and then closes: a client that reuses the connection
  // first may read the excess as its next answer. With Chunked nothing is declared (more
  // than expected).
  void serve_overlong(const std::string& path, std::string bytes, std::string extra, Framing framing);
  // Declares `bytes`, sends the first `sent`, then waits until release(path) or the
  // server stops; after a release it sends the rest.
  void serve_stall(const std::string& path, std::string bytes, std::size_t sent);
  // Anything else: JSON answers, a mirror reading query_value("url"), ...
  // The handler runs on a server thread.
  void serve(const std::string& path, Handler handler);

  // Lets the stalled answers of `path` go on, now and from now on.
  void release(const std::string& path);

  // Every request for `path` so far, in order of arrival.
  std::vector<RecordedRequest> requests(const std::string& path) const;
  // Every request for any path so far, in order of arrival.
  std::vector<RecordedRequest> all_requests() const;
  // Connections accepted so far (those that failed the TLS handshake included).
  std::size_t connections_accepted() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velk::testing
