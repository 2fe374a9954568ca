// The test server's own behaviours that the client tests do not already exercise.
#include "testing/test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "http/client.h"
#include "testing/test_wire.h"

namespace velk::testing {
namespace {

http::Client client_for(const TestServer& server) {
  http::ClientOptions options;
  options.ca_file = server.ca_file();
  return http::Client(options);
}

TEST(AnswerRange, ReadsOneByteRangeAndAnswersTheRestWhole) {
  struct Case {
    const char* header;
    RangeAnswer answer;
    std::size_t first;
    std::size_t last;
  };
  const Case cases[] = {
      {"bytes=600-", RangeAnswer::Partial, 600, 999}, {"bytes=0-99", RangeAnswer::Partial, 0, 99},
      {"bytes=-100", RangeAnswer::Partial, 900, 999}, {"bytes=990-5000", RangeAnswer::Partial, 990, 999},
      {"bytes=-5000", RangeAnswer::Partial, 0, 999},  {"bytes=1000-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeAnswer::Unsatisfiable, 0, 0}, {"bytes=0-1,5-6", RangeAnswer::Whole, 0, 0},
      {"items=0-1", RangeAnswer::Whole, 0, 0},        {"bytes=9-3", RangeAnswer::Whole, 0, 0},
      {"bytes=x-", RangeAnswer::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    ByteRange range;
    RangeAnswer answer = answer_range(c.header, 1000, range);
    EXPECT_EQ(answer, c.answer) << c.header;
    if (answer == RangeAnswer::Partial && c.answer == RangeAnswer::Partial) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

TEST(TestServer, RangePastTheEndGets416) {
  TestServer server;
  server.serve_bytes("/a", "0123456789");
  http::Request request{
      .url = server.url("/a"), .headers = {"Range: bytes=10-"}, .accept_error_status = true};
  auto head = client_for(server).get(request, {});
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 416);
}

TEST(TestServer, CustomHandlerSeesTheQueryAndAnswers) {
  TestServer server;
  server.serve("/mirror", [](const RecordedRequest& request) {
    Reply reply;
    reply.body = R"({"asked":")" + request.query_value("url").value_or("none") + R"("})";
    reply.headers = {{"X-Mirror", "yes"}};
    return reply;
  });
  std::string target = "https%3A%2F%2Fcdn.zorvek.example%2Fa+b.jar";

  auto text = client_for(server).get_text({.url = server.url("/mirror?url=" + target + "&x=1")}, 1000);

  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->body, R"({"asked":"https://cdn.zorvek.example/a b.jar"})");
  auto seen = server.requests("/mirror");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "url=" + target + "&x=1");
  EXPECT_EQ(seen[0].query_value("x"), "1");
  EXPECT_EQ(seen[0].query_value("y"), std::nullopt);
}

TEST(TestServer, WrongContentAndOverlongBodies) {
  TestServer server;
  const std::string bytes = "registered bytes";
  server.serve_wrong_content("/wrong", bytes);
  server.serve_overlong("/overlong", bytes, "and then some", Framing::ContentLength);
  server.serve_overlong("/overlong-chunked", bytes, "and then some", Framing::Chunked);
  http::Client client = client_for(server);

  auto wrong = client.get_text({.url = server.url("/wrong")}, 1000);
  ASSERT_TRUE(wrong) << wrong.error();
  ASSERT_EQ(wrong->body.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_NE(wrong->body[i], bytes[i]) << i;

  // A client that trusts the declared length reads only that much ...
  auto declared = client.get_text({.url = server.url("/overlong")}, 1000);
  ASSERT_TRUE(declared) << declared.error();
  EXPECT_EQ(declared->head.content_length, bytes.size());
  EXPECT_EQ(declared->body, bytes);
  // ... while without one all of it arrives. (A fresh client: the excess has spoilt the
  // connection the first one would reuse.)
  auto chunked = client_for(server).get_text({.url = server.url("/overlong-chunked")}, 1000);
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(chunked->body, bytes + "and then some");
}

TEST(TestServer, TrickleSendsSeparatePieces) {
  TestServer server;
  ServeOptions options;
  options.trickle_bytes = 100;
  options.trickle_delay = std::chrono::milliseconds(30);
  server.serve_bytes("/slow", std::string(600, 'x'), options);
  int chunks = 0;
  std::size_t received = 0;
  http::BodyHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    ++chunks;
    received += chunk.size();
    return {};
  };

  auto head = client_for(server).get({.url = server.url("/slow")}, handlers);

  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(received, 600u);
  EXPECT_GE(chunks, 3) << "six pieces 30 ms apart arrived nearly whole";
}

TEST(TestServer, StopsWhileAnAnswerStalls) {
  auto server = std::make_unique<TestServer>();
  server->serve_stall("/stall", std::string(1000, 'x'), 100);
  http::Client client = client_for(*server);
  std::string url = server->url("/stall");
  std::optional<Status> outcome;
  // The request is recorded before the answer starts; stopping in between is a different failure.
  std::atomic<std::size_t> received = 0;
  http::BodyHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    received += chunk.size();
    return {};
  };
  std::thread fetch([&] {
    auto head = client.get({.url = url, .request_timeout = std::chrono::seconds(60)}, handlers);
    outcome = head ? Status() : Status(unexpected(head.error()));
  });
  for (int i = 0; i < 1000 && received < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server->requests("/stall").size(), 1u);
  EXPECT_EQ(received, 100u);

  server.reset();  // must not wait for the stalled answer
  fetch.join();

  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error(), LauncherError::network("request or response body error for url (" + url + ")"));
}

}  // namespace
}  // namespace velk::testing
