// Streaming bodies from the loopback server: heads, chunks, ranges and callers that stop.
#include <gtest/gtest.h>

#include "http/client.h"
#include "http/client_test_support.h"
#include "testing/test_server.h"

namespace velk::http {
namespace {

using testing::Framing;
using testing::ServeOptions;
using testing::TestServer;

TEST(ClientStream, DeliversTheHeadThenTheBodyInChunks) {
  struct Case {
    Framing framing;
    std::optional<std::uint64_t> declared;
  };
  const std::string bytes = pattern_bytes(300 * 1000);
  for (const Case& c : {Case{Framing::ContentLength, bytes.size()}, Case{Framing::Chunked, std::nullopt}}) {
    TestServer server;
    ServeOptions options;
    options.framing = c.framing;
    server.serve_bytes("/files/a.jar", bytes, options);
    Client client(trusting(server));
    Delivered delivered;

    Result<ResponseHead> head = client.get({.url = server.url("/files/a.jar")}, keep_in(delivered));

    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->content_length, c.declared);
    EXPECT_EQ(head->effective_url, server.url("/files/a.jar"));
    ASSERT_TRUE(delivered.head);
    EXPECT_EQ(delivered.head->content_length, c.declared);
    EXPECT_FALSE(delivered.chunk_before_head);
    EXPECT_GT(delivered.chunks.size(), 1u) << "the body came in one piece: it was buffered";
    EXPECT_EQ(delivered.body(), bytes);
  }
}

TEST(ClientStream, RangeRequestGetsThePartTheServerAnswers) {
  const std::string bytes = pattern_bytes(5000);
  struct Case {
    bool honour_range;
    int status;
    std::string body;
  };
  for (const Case& c : {Case{true, 206, bytes.substr(600)}, Case{false, 200, bytes}}) {
    TestServer server;
    ServeOptions options;
    options.honour_range = c.honour_range;
    server.serve_bytes("/files/a.jar", bytes, options);
    Client client(trusting(server));
    Delivered delivered;

    Result<ResponseHead> head =
        client.get({.url = server.url("/files/a.jar"), .headers = {"Range: bytes=600-"}}, keep_in(delivered));

    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->content_length, c.body.size());
    EXPECT_EQ(delivered.body(), c.body);
    auto seen = server.requests("/files/a.jar");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].range(), "bytes=600-");
  }
}

TEST(ClientStream, ChunkFailureStopsTheTransferAndIsTheResult) {
  // A body that grows past what the caller expects: no length declared, so only the
  // caller's count can stop it.
  TestServer server;
  const std::size_t expected = 1000;
  server.serve_overlong("/files/a.jar", pattern_bytes(expected), pattern_bytes(4 * 1024 * 1024),
                        Framing::Chunked);
  Client client(trusting(server));
  const LauncherError too_long = LauncherError::filesystem("more than expected");
  std::size_t received = 0;
  int calls_after_failure = 0;
  bool failed = false;
  BodyHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    if (failed) ++calls_after_failure;
    received += chunk.size();
    if (received > expected) {
      failed = true;
      return unexpected(too_long);
    }
    return {};
  };

  Result<ResponseHead> head = client.get({.url = server.url("/files/a.jar")}, handlers);

  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), too_long);
  EXPECT_EQ(calls_after_failure, 0);
  EXPECT_LT(received, 1024u * 1024u) << "the transfer went on after the failure";
}

TEST(ClientStream, HeadFailureStopsBeforeAnyBody) {
  TestServer server;
  server.serve_bytes("/files/a.jar", pattern_bytes(100 * 1000));
  Client client(trusting(server));
  const LauncherError wrong_size = LauncherError::hash_mismatch("declared size differs");
  int chunks = 0;
  BodyHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) -> Status {
    if (head.content_length != 10u) return unexpected(wrong_size);
    return {};
  };
  handlers.on_chunk = [&](std::string_view) -> Status {
    ++chunks;
    return {};
  };

  Result<ResponseHead> head = client.get({.url = server.url("/files/a.jar")}, handlers);

  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), wrong_size);
  EXPECT_EQ(chunks, 0);
}

TEST(ClientText, ReturnsASmallBodyAndRefusesOneOverTheCap) {
  TestServer server;
  const std::string json = R"({"version":"0.6.4"})";
  server.serve_bytes("/update.json", json);
  ServeOptions chunked;
  chunked.framing = Framing::Chunked;
  server.serve_bytes("/chunked.json", json, chunked);
  Client client(trusting(server));

  Result<TextResponse> fits = client.get_text({.url = server.url("/update.json")}, json.size());
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->head.status, 200);
  EXPECT_EQ(fits->body, json);

  // Over the cap, whether declared up front or only counted while it arrives.
  for (const char* path : {"/update.json", "/chunked.json"}) {
    std::string diagnostic;
    Result<TextResponse> over = client.get_text({.url = server.url(path)}, json.size() - 1, &diagnostic);
    ASSERT_FALSE(over) << path;
    EXPECT_EQ(over.error(),
              LauncherError::network("request or response body error for url (" + server.url(path) + ")"));
    EXPECT_NE(diagnostic.find("longer than"), std::string::npos) << diagnostic;
  }
}

}  // namespace
}  // namespace velk::http
