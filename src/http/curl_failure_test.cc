#include "http/curl_failure.h"

#include <gtest/gtest.h>

namespace velk::http {
namespace {

struct Case {
  CURLcode code;
  bool head_received;
  bool redirected;
  HttpFailureKind expected;
};

TEST(ClassifyCurlFailure, TellsTheFailureKindsApart) {
  const Case cases[] = {
      {CURLE_URL_MALFORMAT, false, false, HttpFailureKind::Builder},
      {CURLE_BAD_FUNCTION_ARGUMENT, false, false, HttpFailureKind::Builder},
      // The request URL's scheme is checked before: here the answer was not HTTP.
      {CURLE_UNSUPPORTED_PROTOCOL, false, false, HttpFailureKind::Request},
      // A Location with a bad URL or a refused scheme.
      {CURLE_URL_MALFORMAT, false, true, HttpFailureKind::Redirect},
      {CURLE_UNSUPPORTED_PROTOCOL, false, true, HttpFailureKind::Redirect},
      {CURLE_TOO_MANY_REDIRECTS, false, true, HttpFailureKind::Redirect},
      {CURLE_COULDNT_RESOLVE_HOST, false, false, HttpFailureKind::Request},
      {CURLE_PEER_FAILED_VERIFICATION, false, false, HttpFailureKind::Request},
      {CURLE_SSL_CONNECT_ERROR, false, true, HttpFailureKind::Request},
      {CURLE_OPERATION_TIMEDOUT, false, false, HttpFailureKind::Request},
      // The same failures once the head is in are failures to read the body.
      {CURLE_OPERATION_TIMEDOUT, true, false, HttpFailureKind::Body},
      {CURLE_PARTIAL_FILE, true, false, HttpFailureKind::Body},
      {CURLE_RECV_ERROR, true, true, HttpFailureKind::Body},
      {CURLE_BAD_CONTENT_ENCODING, true, false, HttpFailureKind::Decode},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_curl_failure(c.code, c.head_received, c.redirected), c.expected)
        << curl_easy_strerror(c.code) << " head_received=" << c.head_received
        << " redirected=" << c.redirected;
  }
}

}  // namespace
}  // namespace velk::http
