#include "http/transfer.h"

#include <charconv>

#include "base/ascii.h"
#include "http/curl_failure.h"

namespace velk::http {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The value of `line` when it is the header `name`, else nullopt.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !ascii_iequals(line.substr(0, name.size()), name))
    return std::nullopt;
  return trim(line.substr(name.size() + 1));
}

// "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" has no reason phrase.
bool parse_status_line(std::string_view line, int& status, std::string& reason) {
  line = trim(line);
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view rest = line.substr(space + 1);
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
  if (error != std::errc()) return false;
  reason = trim(rest.substr(static_cast<std::size_t>(end - rest.data())));
  return true;
}

bool is_followed_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Transfer::Transfer(CURL* easy, const Request& request, const BodyHandlers& handlers, bool follows_redirects)
    : easy_(easy), request_(request), handlers_(handlers), follows_redirects_(follows_redirects) {}

CURLcode Transfer::install() {
  CURLcode code = curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  if (code == CURLE_OK) code = curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  if (code == CURLE_OK) code = curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::body_callback);
  if (code == CURLE_OK) code = curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  return code;
}

// Exceptions must not unwind through libcurl's C frames: a throwing handler fails the body.
std::size_t Transfer::header_callback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->on_header_line({data, size * count}) ? size * count : 0;
  } catch (...) {
    transfer->stop_ = transfer->failure(HttpFailureKind::Body);
    return 0;
  }
}

std::size_t Transfer::body_callback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->on_body({data, size * count}) ? size * count : CURL_WRITEFUNC_ERROR;
  } catch (...) {
    transfer->stop_ = transfer->failure(HttpFailureKind::Body);
    return CURL_WRITEFUNC_ERROR;
  }
}

bool Transfer::on_header_line(std::string_view line) {
  if (head_) return true;  // trailers of a chunked body: the head is settled
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or an interim 1xx).
    status_ = 0;
    reason_.clear();
    content_length_.reset();
    chunked_ = false;
    has_location_ = false;
    parse_status_line(line, status_, reason_);
    return true;
  }
  if (trim(line).empty()) return on_head_complete();
  if (auto value = header_value(line, "Content-Length")) {
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error == std::errc() && end == value->data() + value->size()) content_length_ = length;
  } else if (header_value(line, "Transfer-Encoding")) {
    chunked_ = true;
  } else if (header_value(line, "Location")) {
    has_location_ = true;
  }
  return true;
}

bool Transfer::on_head_complete() {
  if (status_ == 0) {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
  }
  if (status_ < 200) return true;  // interim answer; the real one follows
  if (follows_redirects_ && is_followed_status(status_) && has_location_) {
    ++redirects_;  // libcurl goes on to the Location
    return true;
  }
  ResponseHead head;
  head.status = status_;
  if (!chunked_) head.content_length = content_length_;
  head.effective_url = effective_url();
  head_ = std::move(head);

  if (status_ >= 400 && status_ <= 599 && !request_.accept_error_status) {
    stop_ = network_error_from_http({HttpFailureKind::Status, status_, reason_, head_->effective_url});
    return false;
  }
  if (handlers_.on_head) {
    Status accepted = handlers_.on_head(*head_);
    if (!accepted) {
      stop_ = std::move(accepted).error();
      return false;
    }
  }
  return true;
}

bool Transfer::on_body(std::string_view data) {
  if (!head_ && !on_head_complete()) return false;
  if (data.empty() || !handlers_.on_chunk) return true;
  Status taken = handlers_.on_chunk(data);
  if (!taken) {
    stop_ = std::move(taken).error();
    return false;
  }
  return true;
}

std::string Transfer::effective_url() const {
  char* url = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) return url;
  return request_.url;
}

LauncherError Transfer::failure(HttpFailureKind kind) const {
  return network_error_from_http({kind, 0, {}, effective_url()});
}

Result<ResponseHead> Transfer::finish(CURLcode code, const char* error_buffer, std::string* diagnostic) {
  if (stop_) return unexpected(*stop_);
  if (code != CURLE_OK) {
    if (diagnostic) {
      *diagnostic = curl_easy_strerror(code);
      if (error_buffer && *error_buffer) *diagnostic += std::string(": ") + error_buffer;
    }
    // Only https is allowed after such a redirect, so an unsupported scheme there is the refusal.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects_ > 0 && request_.plain_redirect_error)
      return unexpected(*request_.plain_redirect_error);
    return unexpected(failure(classify_curl_failure(code, head_.has_value(), redirects_ > 0)));
  }
  if (!head_ && !on_head_complete()) return unexpected(*stop_);
  if (!head_) return unexpected(failure(HttpFailureKind::Request));  // no final answer came
  return *head_;
}

}  // namespace velk::http
