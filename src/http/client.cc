#include "http/client.h"

#include <utility>

#include "base/ascii.h"
#include "http/curl_handles.h"
#include "http/transfer.h"

namespace velk::http {

struct Client::Impl {
  explicit Impl(ClientOptions o) : options(std::move(o)) {}

  ClientOptions options;
  Share share;
};

namespace {

// Sets options in turn until one fails; code() is the first failure.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <class T>
  OptionSetter& set(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

long milliseconds(std::chrono::milliseconds duration) {
  return static_cast<long>(duration.count());
}

struct RequestLists {
  SlistPtr headers;
  SlistPtr resolve;
  SlistPtr connect_to;
};

CURLcode configure(CURL* easy, const ClientOptions& options, const Request& request, CURLSH* share,
                   const RequestLists& lists, char* error_buffer) {
  OptionSetter setter(easy);
  setter.set(CURLOPT_ERRORBUFFER, error_buffer)
      .set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_HTTPGET, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      // Several threads run transfers: no signals for time-outs.
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_MAXCONNECTS, static_cast<long>(options.idle_connections))
      // A proxy's CONNECT answer is not the server's head.
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connect_timeout.value_or(options.connect_timeout)))
      .set(CURLOPT_TIMEOUT_MS, milliseconds(request.request_timeout.value_or(options.request_timeout)))
      .set(CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L)
      .set(CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects))
      .set(CURLOPT_REDIR_PROTOCOLS_STR,
           options.https_only_redirects || request.plain_redirect_error ? "https" : "http,https");
  if (share) setter.set(CURLOPT_SHARE, share);
  if (!options.user_agent.empty()) setter.set(CURLOPT_USERAGENT, options.user_agent.c_str());
  if (lists.headers) setter.set(CURLOPT_HTTPHEADER, lists.headers.get());
  if (!options.ca_file.empty()) {
    // The file replaces the system roots, the default folder included.
    setter.set(CURLOPT_CAINFO, options.ca_file.c_str()).set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (lists.resolve) setter.set(CURLOPT_RESOLVE, lists.resolve.get());
  if (lists.connect_to) setter.set(CURLOPT_CONNECT_TO, lists.connect_to.get());
  return setter.code();
}

// libcurl can parse `url` and it names a scheme this client speaks. Checked before the
// transfer, so that a scheme refused later can only come from a redirect.
bool is_usable_url(const std::string& url) {
  UrlPtr parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return false;
  bool usable = ascii_iequals(scheme, "https") || ascii_iequals(scheme, "http");
  curl_free(scheme);
  return usable;
}

LauncherError builder_error(const Request& request) {
  return network_error_from_http({HttpFailureKind::Builder, 0, {}, request.url});
}

}  // namespace

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<ResponseHead> Client::get(const Request& request, const BodyHandlers& handlers,
                                 std::string* diagnostic) const {
  if (diagnostic) diagnostic->clear();
  const ClientOptions& options = impl_->options;
  if (!is_usable_url(request.url)) {
    if (diagnostic) *diagnostic = "not an http or https URL";
    return unexpected(builder_error(request));
  }
  // Declared before the easy handle, which refers to them until it is cleaned up.
  char error_buffer[CURL_ERROR_SIZE] = "";
  RequestLists lists;
  if (!append_all(lists.headers, request.headers) || !append_all(lists.resolve, options.resolve) ||
      !append_all(lists.connect_to, options.connect_to)) {
    if (diagnostic) *diagnostic = "out of memory for the request lists";
    return unexpected(builder_error(request));
  }
  EasyPtr easy(curl_easy_init());
  if (!easy) {
    if (diagnostic) *diagnostic = "curl_easy_init failed";
    return unexpected(builder_error(request));
  }

  Transfer transfer(easy.get(), request, handlers, options.max_redirects > 0);
  CURLcode code = configure(easy.get(), options, request, impl_->share.get(), lists, error_buffer);
  if (code == CURLE_OK) code = transfer.install();
  if (code != CURLE_OK) {
    if (diagnostic) *diagnostic = std::string("setting up the transfer: ") + curl_easy_strerror(code);
    return unexpected(builder_error(request));
  }
  code = curl_easy_perform(easy.get());
  return transfer.finish(code, error_buffer, diagnostic);
}

Result<TextResponse> Client::get_text(const Request& request, std::size_t max_bytes,
                                      std::string* diagnostic) const {
  TextResponse response;
  std::string url = request.url;
  bool too_long = false;
  auto too_long_error = [&]() -> Status {
    too_long = true;
    return unexpected(network_error_from_http({HttpFailureKind::Body, 0, {}, url}));
  };
  BodyHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) -> Status {
    url = head.effective_url;
    if (head.content_length && *head.content_length > max_bytes) return too_long_error();
    if (head.content_length) response.body.reserve(static_cast<std::size_t>(*head.content_length));
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    if (chunk.size() > max_bytes - response.body.size()) return too_long_error();
    response.body.append(chunk);
    return {};
  };
  Result<ResponseHead> head = get(request, handlers, diagnostic);
  if (!head) {
    if (too_long && diagnostic)
      *diagnostic = "the body is longer than " + std::to_string(max_bytes) + " bytes";
    return unexpected(std::move(head).error());
  }
  response.head = std::move(head).value();
  return response;
}

}  // namespace velk::http
