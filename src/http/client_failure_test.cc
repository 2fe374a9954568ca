// Failures as the launcher reports them: statuses, broken bodies, time-outs, TLS, redirects.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "http/client.h"
#include "http/client_test_support.h"
#include "testing/test_server.h"

namespace velk::http {
namespace {

using testing::TestServer;
using testing::TestServerOptions;

LauncherError network(const std::string& text) {
  return LauncherError::network(text);
}

TEST(ClientFailure, ErrorStatusFailsWithItsText) {
  TestServer server;
  server.serve_status("/x", 404, "nothing here");
  server.serve_status("/y", 500, "broken");
  Client client(trusting(server));
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"/x", "HTTP status client error (404 Not Found) for url (" + server.url("/x") + ")"},
      {"/y", "HTTP status server error (500 Internal Server Error) for url (" + server.url("/y") + ")"},
  };
  for (const Case& c : cases) {
    Delivered delivered;
    Result<ResponseHead> head = client.get({.url = server.url(c.path)}, keep_in(delivered));
    ASSERT_FALSE(head) << c.path;
    EXPECT_EQ(head.error(), network(c.text));
    EXPECT_FALSE(delivered.head) << "a failing status reached the caller";
    EXPECT_TRUE(delivered.chunks.empty());
  }
}

TEST(ClientFailure, ErrorStatusCanBeTakenByTheCaller) {
  TestServer server;
  server.serve_status("/x", 404, "nothing here");
  Client client(trusting(server));
  Delivered delivered;

  Result<ResponseHead> head =
      client.get({.url = server.url("/x"), .accept_error_status = true}, keep_in(delivered));

  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(delivered.body(), "nothing here");
}

TEST(ClientFailure, BodyCutOffMidwayIsABodyError) {
  TestServer server;
  const std::string bytes = pattern_bytes(200 * 1000);
  server.serve_short_body("/short", bytes, 70 * 1000);       // declared length, fewer bytes
  server.serve_close_mid_body("/closed", bytes, 70 * 1000);  // chunked, no last chunk
  Client client(trusting(server));
  for (const char* path : {"/short", "/closed"}) {
    Delivered delivered;
    std::string diagnostic;
    Result<ResponseHead> head = client.get({.url = server.url(path)}, keep_in(delivered), &diagnostic);
    ASSERT_FALSE(head) << path;
    EXPECT_EQ(head.error(), network("request or response body error for url (" + server.url(path) + ")"));
    EXPECT_EQ(delivered.body(), bytes.substr(0, 70 * 1000)) << path;
    EXPECT_FALSE(diagnostic.empty()) << "libcurl's account of the failure is kept for the log";
    EXPECT_EQ(head.error().detail.find(diagnostic), std::string::npos) << "libcurl's text reached the user";
  }
}

TEST(ClientFailure, StalledBodyEndsWithTheRequestTimeout) {
  TestServer server;
  server.serve_stall("/stall", pattern_bytes(10000), 1000);
  server.serve_bytes("/warm", "warm");
  Client client(trusting(server));  // default 900 s, overridden per request
  // The stalled request reuses this connection, so its timeout is not spent on the handshake.
  ASSERT_TRUE(client.get_text({.url = server.url("/warm")}, 4));
  Delivered delivered;
  auto started = std::chrono::steady_clock::now();

  Result<ResponseHead> head = client.get(
      {.url = server.url("/stall"), .request_timeout = std::chrono::milliseconds(1000)}, keep_in(delivered));

  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), network("request or response body error for url (" + server.url("/stall") + ")"));
  EXPECT_EQ(delivered.body().size(), 1000u);
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST(ClientFailure, ReleasedStallCompletes) {
  // The control for the test above: the same route finishes once released.
  TestServer server;
  const std::string bytes = pattern_bytes(10000);
  server.serve_stall("/stall", bytes, 1000);
  server.release("/stall");
  Client client(trusting(server));

  Result<TextResponse> text = client.get_text({.url = server.url("/stall")}, bytes.size());

  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->body, bytes);
}

TEST(ClientFailure, UntrustedCertificateFailsToSend) {
  TestServer server(TestServerOptions{.extra_dns_names = {"cdn.zorvek.example"}});
  TestServer other;  // another CA
  server.serve_bytes("/x", "secret");
  struct Case {
    const char* name;
    std::string ca_file;
    std::string host;
  };
  const Case cases[] = {
      {"system roots", "", "127.0.0.1"},
      {"another CA", other.ca_file(), "127.0.0.1"},
      {"name not in the certificate", server.ca_file(), "wrong.zorvek.example"},
  };
  for (const Case& c : cases) {
    ClientOptions options;
    options.ca_file = c.ca_file;
    options.resolve = {server.resolve_entry(c.host)};
    Client client(options);
    std::string url = server.url_on(c.host, "/x");

    Result<ResponseHead> head = client.get({.url = url}, {});

    ASSERT_FALSE(head) << c.name;
    EXPECT_EQ(head.error(), network("error sending request for url (" + url + ")")) << c.name;
  }
  EXPECT_TRUE(server.requests("/x").empty());

  // A name the certificate was made for, resolved to the loopback server, is trusted.
  ClientOptions options = trusting(server);
  options.resolve = {server.resolve_entry("cdn.zorvek.example")};
  Result<TextResponse> text =
      Client(options).get_text({.url = server.url_on("cdn.zorvek.example", "/x")}, 100);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->body, "secret");
}

TEST(ClientFailure, RedirectsFollowThePolicy) {
  TestServer server;
  TestServer plain(TestServerOptions{.plain_http = true});
  plain.serve_bytes("/target", "plain body");
  server.serve_bytes("/target", "tls body");
  server.serve_redirect("/to-http", plain.url("/target"));
  server.serve_redirect("/to-https", server.url("/target"), 301);
  server.serve_redirect("/loop", server.url("/loop"));
  struct Case {
    const char* path;
    bool https_only;
    int max_redirects;
    std::string failure;  // "" when it succeeds
    int status;
    std::string effective_url;
    std::string body;
  };
  const Case cases[] = {
      {"/to-http", true, 10, "error following redirect for url (" + plain.url("/target") + ")", 0, "", ""},
      {"/to-http", false, 10, "", 200, plain.url("/target"), "plain body"},
      {"/to-https", true, 10, "", 200, server.url("/target"), "tls body"},
      {"/loop", false, 10, "error following redirect for url (" + server.url("/loop") + ")", 0, "", ""},
      {"/to-https", false, 0, "", 301, server.url("/to-https"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.https_only ? " https only" : "") + " max " +
                 std::to_string(c.max_redirects));
    ClientOptions options = trusting(server);
    options.https_only_redirects = c.https_only;
    options.max_redirects = c.max_redirects;
    Client client(options);
    Delivered delivered;

    Result<ResponseHead> head = client.get({.url = server.url(c.path)}, keep_in(delivered));

    if (!c.failure.empty()) {
      ASSERT_FALSE(head);
      EXPECT_EQ(head.error(), network(c.failure));
      continue;
    }
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->effective_url, c.effective_url);
    EXPECT_EQ(delivered.body(), c.body);
  }
  EXPECT_EQ(plain.requests("/target").size(), 1u) << "the https-only client still went to http";
  EXPECT_EQ(server.requests("/loop").size(), 11u) << "the first request and 10 redirects";
}

TEST(ClientFailure, UnusableUrlIsABuilderError) {
  Client client;
  for (const char* url : {"not a url", "ftp://127.0.0.1/file"}) {
    Result<ResponseHead> head = client.get({.url = url}, {});
    ASSERT_FALSE(head) << url;
    EXPECT_EQ(head.error(), network(std::string("builder error for url (") + url + ")"));
  }
}

TEST(ClientFailure, RefusedConnectionFailsToSend) {
  std::string url;
  {
    TestServer gone;
    url = gone.url("/x");
  }
  Client client;
  Result<ResponseHead> head = client.get({.url = url}, {});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), network("error sending request for url (" + url + ")"));
}

}  // namespace
}  // namespace velk::http
