// The content routes over HTTP: error envelope, CORS preflight, the mirror's answers, ranges
// of served files and the newer update record that is offered once.
#include "content_routes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "cors.h"
#include "portable_update/update_settings.h"

namespace velk::demo {
namespace {

using Json = nlohmann::json;

// Tests may change content_ after SetUp and before start(), which registers the routes over it and
// begins listening.
class ContentRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_.profiles = {{"profiles", Json::array()}};
    content_.manifests["demo"] = {{"manifest", {{"profileId", "demo"}}}};
    content_.update_record = {{"version", "0.6.3"}};
    content_.files["/files/a.bin"] = served_file("0123456789");
    content_.mirrored["https://libraries.example/a b.jar"] = served_file("jar bytes");
  }
  void start() {
    register_content_routes(server_, content_);
    install_cors(server_);
    install_error_envelope(server_);
    // Binds loopback to a port the system picks; a value of 0 or less means the bind failed.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks until stop(), so it runs on its own thread, joined in TearDown.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket listens from the bind on: early requests wait in its backlog.
  }
  void TearDown() override {
    // A test that never called start() has no thread and nothing to stop.
    if (!thread_.joinable()) return;
    while (!server_.is_running()) std::this_thread::yield();  // a stop before that would be lost
    server_.stop();
    thread_.join();
  }
  // Sends paths as given, encoded as the launcher encodes them.
  httplib::Client client() {
    httplib::Client cli("127.0.0.1", port_);
    // With URL encoding off, "%3A" and "+" reach the server untouched, exactly as the launcher
    // sends them.
    cli.set_url_encode(false);
    return cli;
  }

  DemoContent content_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(ContentRoutesTest, UnknownPathsAndProfilesAnswerTheErrorEnvelope) {
  start();
  auto cli = client();
  // One case per 404 source: no route at all, an unknown profile on both profile routes, a missing
  // file, and a mirror URL absent from the table.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/nothing", "NOT_FOUND"},
      {"/api/v1/profiles/other/manifest", "PROFILE_NOT_FOUND"},
      {"/api/v1/profiles/other/status", "PROFILE_NOT_FOUND"},
      {"/files/missing.bin", "NOT_FOUND"},
      {"/api/v1/mirror?url=https%3A%2F%2Flibraries.example%2Fother.jar", "NOT_FOUND"},
  };
  for (const auto& [path, code] : cases) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    const Json body = Json::parse(res->body, nullptr, false);
    EXPECT_EQ(body["error"]["code"], code) << path << " " << res->body;
    EXPECT_TRUE(body["error"]["message"].is_string()) << path;
  }
  // Without the url parameter the mirror answers 400, not 404.
  auto no_url = cli.Get("/api/v1/mirror");
  ASSERT_TRUE(no_url);
  EXPECT_EQ(no_url->status, 400);
}

TEST_F(ContentRoutesTest, MirrorAnswersTheDecodedUrlAndFilesAnswerRanges) {
  start();
  auto cli = client();
  // As the launcher encodes it (form encoding: a space is "+"), and with "%20".
  for (const char* query : {"url=https%3A%2F%2Flibraries.example%2Fa+b.jar",
                            "other=1&url=https%3A%2F%2Flibraries.example%2Fa%20b.jar"}) {
    auto mirrored = cli.Get(std::string("/api/v1/mirror?") + query);
    ASSERT_TRUE(mirrored) << query;
    EXPECT_EQ(mirrored->status, 200) << query;
    EXPECT_EQ(mirrored->body, "jar bytes") << query;
  }
  // The file is "0123456789", so the range from offset 4 to the end is "456789", answered 206 by
  // the server library.
  auto part = cli.Get("/files/a.bin", {{"Range", "bytes=4-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "456789");
  auto status = cli.Get("/api/v1/profiles/demo/status");
  ASSERT_TRUE(status);
  const Json body = Json::parse(status->body);
  EXPECT_EQ(body["online"], true);
  EXPECT_TRUE(body["players"].is_number() && body["checkedAt"].is_string()) << status->body;
}

TEST_F(ContentRoutesTest, PreflightAndAnswersCarryCorsOnlyForThePagesOrigins) {
  start();
  auto cli = client();
  // Each origin with whether it must be accepted: the listed exact forms pass, while near misses
  // with another scheme, port, host or trailing text, and the literal "null", are refused.
  const std::pair<std::string, bool> origins[] = {
      {"velk://localhost", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1:4173", true},
      {"http://localhost", true},
      {"velk://localhost:1", false},
      {"https://localhost:5173", false},
      {"http://localhost.evil:80", false},
      {"http://localhost:5173x", false},
      {"null", false},
  };
  for (const auto& [origin, allowed] : origins) {
    EXPECT_EQ(is_allowed_origin(origin), allowed) << origin;
    auto preflight =
        cli.Options("/api/v1/profiles", {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(preflight) << origin;
    // A refused preflight answers 403, an accepted one 204.
    EXPECT_EQ(preflight->status, allowed ? 204 : 403) << origin;
    auto answer = cli.Get("/api/v1/profiles", {{"Origin", origin}});
    ASSERT_TRUE(answer) << origin;
    // A refused origin gets no Access-Control-Allow-Origin header, which reads back as an empty
    // value.
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), allowed ? origin : "") << origin;
    if (allowed) {
      EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"),
                "content-type, authorization, x-reauth-token");
      EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), origin);
    }
  }
}

TEST_F(ContentRoutesTest, NewerUpdateIsOfferedUntilItsExecutableIsFetched) {
  content_.newer_update_record = Json{{"version", "0.6.4"}};
  content_.newer_binary_path = "/files/update/velk-launcher-0.6.4";
  content_.files[content_.newer_binary_path] = served_file("new build");
  start();
  auto cli = client();
  // Yields "no answer" when the request fails and "" when the body has no version, so either shows
  // up as a mismatch.
  const auto record_version = [&cli] {
    auto res = cli.Get(std::string(kUpdateRecordPath));
    return res ? Json::parse(res->body, nullptr, false).value("version", "") : std::string("no answer");
  };
  // Asked twice to show that reading the record alone does not use up the newer offer.
  EXPECT_EQ(record_version(), "0.6.4");
  EXPECT_EQ(record_version(), "0.6.4");
  auto binary = cli.Get(content_.newer_binary_path);
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->body, "new build");
  // Once the executable has been fetched, the record falls back to the ordinary 0.6.3.
  EXPECT_EQ(record_version(), "0.6.3");
}

// Behind a gate, the executable's first half comes at once and the rest once the gate is opened.
TEST_F(ContentRoutesTest, SendsTheNewerExecutableBehindItsGate) {
  // An odd size of 100001 bytes: 50000 come before the gate and 50001 after it.
  std::string bytes(100'001, '\0');
  // Each byte is derived from its index, so a reordered or repeated chunk fails the final
  // comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 8));
  content_.newer_update_record = Json{{"version", "0.6.4"}};
  content_.newer_binary_path = "/files/update/velk-launcher-0.6.4";
  content_.files[content_.newer_binary_path] = served_file(bytes);
  const std::filesystem::path gate = std::filesystem::path(::testing::TempDir()) / "velk-update-gate";
  // A gate left from an earlier run would let the whole file through at once.
  std::filesystem::remove(gate);
  content_.newer_binary_gate = gate.string();
  start();
  auto cli = client();
  std::string received;
  std::mutex mutex;
  std::condition_variable grew;
  std::thread opener([&] {
    std::unique_lock lock(mutex);
    // Waits for at least half; holding exactly half at that point shows the server kept back the
    // rest.
    grew.wait(lock, [&] { return received.size() >= bytes.size() / 2; });
    const bool only_half = received.size() == bytes.size() / 2;
    lock.unlock();
    EXPECT_TRUE(only_half) << "more than the first half before the gate opened";
    // Creating the file opens the gate; the server's polling loop notices it within about 50 ms
    // and sends the rest.
    std::ofstream(gate).put('1');
  });
  // Each chunk is appended under the mutex and wakes the opener thread, which checks how much has
  // arrived.
  auto binary = cli.Get(content_.newer_binary_path, [&](const char* data, size_t length) {
    std::lock_guard lock(mutex);
    received.append(data, length);
    grew.notify_all();
    return true;
  });
  opener.join();
  // Removes the gate so the next run starts with it closed.
  std::filesystem::remove(gate);
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->status, 200);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace velk::demo
