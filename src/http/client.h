// The launcher's one HTTP client: GET over libcurl, bodies streamed to the caller.
//
// Every download of the launcher goes through a Client: profile files, Java archives,
// game files and the update record. A Client keeps one pool of connections, DNS answers
// and TLS sessions for all its transfers and may be used from several threads at once.
// TLS peer and host verification is always on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_version.h"
#include "manifest_trust/error.h"

namespace velk::http {

/// The User-Agent of the launcher's own downloads: "VELK-Launcher/<version>".
inline std::string launcher_user_agent() {
  return "VELK-Launcher/" + std::string(kBuildVersion);
}

struct ClientOptions {
  std::string user_agent;  // empty: no User-Agent header
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  // From the start of a request until its whole body is in; it also ends a stalled body.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(900);
  int max_redirects = 10;  // 0: a redirect is not followed but answered as it is
  bool https_only_redirects = false;
  // Idle connections the shared pool keeps for reuse; parallel downloads need one each,
  // and libcurl's own default of 5 would close the rest after every transfer.
  int idle_connections = 32;

  // Development and tests only; the launcher keeps the system's trust and addresses.
  std::string ca_file;                  // replaces the system trust roots
  std::vector<std::string> resolve;     // "host:port:address"
  std::vector<std::string> connect_to;  // "host:port:connect-host:connect-port"
};

struct Request {
  std::string url = {};
  std::vector<std::string> headers = {};  // "Name: value", e.g. "Range: bytes=600-"
  // Override the client's time-outs for this request.
  std::optional<std::chrono::milliseconds> connect_timeout = {};
  std::optional<std::chrono::milliseconds> request_timeout = {};
  // Hands a 400-599 answer to the caller like any other instead of failing with it.
  bool accept_error_status = false;
  // When set, redirects are followed to https only (as with https_only_redirects), and a
  // redirect to any other scheme fails with this error, before anything is sent there.
  std::optional<LauncherError> plain_redirect_error = {};
};

struct ResponseHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;  // as declared; none for chunked answers
  std::string effective_url;                    // after redirects
};

// The caller's side of a streamed body. Both run on the calling thread, must not throw,
// and stop the transfer at once by returning a failure, which then becomes its result.
struct BodyHandlers {
  // Once the final head is complete, before any body byte. May be empty.
  std::function<Status(const ResponseHead&)> on_head;
  // Each piece of the body as it arrives. May be empty: the body is dropped.
  std::function<Status(std::string_view)> on_chunk;
};

struct TextResponse {
  ResponseHead head;
  std::string body;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  // No transfer may still run. A moved-from client may only be assigned or destroyed.
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // GETs `request.url` and streams the body to `handlers`. Returns the final head, or a
  // Network error: a handler's own failure as it returned it, otherwise the HTTP client's
  // text (status, sending, redirect or body failure) for the URL. When `diagnostic` is
  // given it receives libcurl's own account of a failure, for the log only.
  Result<ResponseHead> get(const Request& request, const BodyHandlers& handlers,
                           std::string* diagnostic = nullptr) const;

  // GETs a small whole body, e.g. a JSON document. A body over `max_bytes` (declared or
  // received) fails as a body error.
  Result<TextResponse> get_text(const Request& request, std::size_t max_bytes,
                                std::string* diagnostic = nullptr) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk::http
