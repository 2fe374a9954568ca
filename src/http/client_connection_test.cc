// What goes on the wire: the User-Agent, reused connections, several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "http/client.h"
#include "http/client_test_support.h"
#include "testing/test_server.h"

namespace velk::http {
namespace {

using testing::TestServer;

TEST(ClientConnection, SendsTheUserAgentOnlyWhenSet) {
  TestServer server;
  server.serve_bytes("/x", "x");
  for (const std::string agent : {"VELK Launcher/0.6.3 (linux)", ""}) {
    ClientOptions options = trusting(server);
    options.user_agent = agent;
    ASSERT_TRUE(Client(options).get({.url = server.url("/x")}, {}));
    testing::RecordedRequest seen = server.requests("/x").back();
    EXPECT_EQ(seen.has_header("User-Agent"), !agent.empty());
    EXPECT_EQ(seen.header("User-Agent"), agent);
  }
}

TEST(ClientConnection, ConnectToSendsAHostAndPortElsewhere) {
  // How a test reaches a URL on the default port, as the launcher would write it.
  TestServer server(testing::TestServerOptions{.extra_dns_names = {"piston-meta.example"}});
  server.serve_bytes("/v1/manifest.json", "{}");
  ClientOptions options = trusting(server);
  options.connect_to = {"piston-meta.example:443:127.0.0.1:" + std::to_string(server.port())};

  Result<TextResponse> text =
      Client(options).get_text({.url = "https://piston-meta.example/v1/manifest.json"}, 10);

  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->body, "{}");
  EXPECT_EQ(text->head.effective_url, "https://piston-meta.example/v1/manifest.json");
  EXPECT_EQ(server.requests("/v1/manifest.json").at(0).header("Host"), "piston-meta.example");
}

TEST(ClientConnection, SequentialRequestsReuseOneConnection) {
  TestServer server;
  server.serve_bytes("/a", pattern_bytes(5000));
  server.serve_bytes("/b", pattern_bytes(7000));
  Client client(trusting(server));

  ASSERT_TRUE(client.get({.url = server.url("/a")}, {}));
  ASSERT_TRUE(client.get({.url = server.url("/b")}, {}));

  EXPECT_EQ(server.connections_accepted(), 1u);
  EXPECT_EQ(server.requests("/a").at(0).connection, server.requests("/b").at(0).connection);
}

TEST(ClientConnection, SeveralThreadsFetchAtOnce) {
  TestServer server;
  const int kThreads = 8;
  const int kRequestsEach = 4;
  std::vector<std::string> bodies;
  for (int i = 0; i < kThreads; ++i) {
    bodies.push_back(pattern_bytes(64 * 1024 + static_cast<std::size_t>(i) * 1000));
    server.serve_bytes("/file/" + std::to_string(i), bodies.back());
  }
  Client client(trusting(server));
  std::vector<int> good(kThreads, 0);

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kRequestsEach; ++n) {
        Result<TextResponse> text =
            client.get_text({.url = server.url("/file/" + std::to_string(i))}, 1 << 20);
        if (text && text->body == bodies[static_cast<std::size_t>(i)]) ++good[static_cast<std::size_t>(i)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(good[static_cast<std::size_t>(i)], kRequestsEach) << "thread " << i;
    EXPECT_EQ(server.requests("/file/" + std::to_string(i)).size(), static_cast<std::size_t>(kRequestsEach));
  }
  // Connections go back to the shared pool: no more than were ever in use at once.
  EXPECT_LE(server.connections_accepted(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace velk::http
