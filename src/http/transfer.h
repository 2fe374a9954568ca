// One GET in progress: reads the response heads libcurl reports, hands the final head and
// the body to the caller, and turns the outcome into a result.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"

namespace velk::http {

class Transfer {
 public:
  // `follows_redirects`: libcurl follows 3xx answers itself, so their heads are not final.
  Transfer(CURL* easy, const Request& request, const BodyHandlers& handlers, bool follows_redirects);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Points the easy handle's header and body callbacks at this transfer.
  CURLcode install();

  // The result once curl_easy_perform returned `code`; `error_buffer` is libcurl's text.
  Result<ResponseHead> finish(CURLcode code, const char* error_buffer, std::string* diagnostic);

 private:
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t body_callback(char* data, std::size_t size, std::size_t count, void* self);

  // Each returns false when the transfer must stop; stop_ then says why.
  bool on_header_line(std::string_view line);
  bool on_head_complete();
  bool on_body(std::string_view data);

  std::string effective_url() const;
  LauncherError failure(HttpFailureKind kind) const;

  CURL* easy_;
  const Request& request_;
  const BodyHandlers& handlers_;
  bool follows_redirects_;

  // The head being read; libcurl reports one per answer, redirects and 1xx included.
  int status_ = 0;
  std::string reason_;
  std::optional<std::uint64_t> content_length_;
  bool chunked_ = false;
  bool has_location_ = false;

  int redirects_ = 0;
  std::optional<ResponseHead> head_;   // the final head, once complete
  std::optional<LauncherError> stop_;  // why a callback stopped the transfer
};

}  // namespace velk::http
