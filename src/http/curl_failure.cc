#include "http/curl_failure.h"

namespace velk::http {

HttpFailureKind classify_curl_failure(CURLcode code, bool head_received, bool redirected) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The client checks the scheme of the request URL itself, so this is a Location's
      // scheme, or an answer that is not HTTP at all (e.g. stray bytes on a reused connection).
      if (redirected) return HttpFailureKind::Redirect;
      return head_received ? HttpFailureKind::Body : HttpFailureKind::Request;
    case CURLE_URL_MALFORMAT:
      return redirected ? HttpFailureKind::Redirect : HttpFailureKind::Builder;
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
    case CURLE_FAILED_INIT:
      return HttpFailureKind::Builder;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailureKind::Redirect;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpFailureKind::Decode;
    default:
      // Resolve, connect, TLS, send, receive and time-out failures: before the head they
      // mean the request was not answered, after it that the body could not be read.
      return head_received ? HttpFailureKind::Body : HttpFailureKind::Request;
  }
}

}  // namespace velk::http
