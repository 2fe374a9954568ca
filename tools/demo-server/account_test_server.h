// Test fixture: the account routes on a loopback HTTP server with a clock the test moves.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "demo-server/accounts.h"
#include "demo-server/totp.h"

namespace velk::demo::testing {

// One reply as the tests see it. body is a discarded JSON value when the reply was not JSON, and
// error_code() gives "" when there is no error member.
struct Answer {
  int status = 0;
  nlohmann::json body;

  std::string error_code() const { return body.contains("error") ? body["error"].value("code", "") : ""; }
};

class AccountApiTest : public ::testing::Test {
 public:
  static constexpr int64_t kStart = 1'800'000'015;  // the middle of a one-time-code step
  static constexpr const char* kOrigin = "https://127.0.0.1:8443";
  // The demo secret of "alex", decoded from the Base32 that the program prints.
  static std::string alex_secret() { return *base32_decode("VELKDEMQ2FAALEXSECRETKEY234567AB"); }

 protected:
  // now_ is declared before accounts_, so the clock lambda reads an initialised value, and access
  // tokens here last 15 minutes. The port is bound before the listener thread starts, so the
  // client can connect at once.
  AccountApiTest()
      : accounts_(
            DemoAccountsOptions{kOrigin, [this] { return now_.load(); }, std::chrono::seconds(15 * 60)}) {
    register_account_routes(server_, accounts_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(30, 0);
  }
  // Waits until the listener thread is serving, so stop() reaches a running server before join().
  ~AccountApiTest() override {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    listener_.join();
  }

  // Moves the clock that Accounts reads, so token and code deadlines can be crossed without
  // waiting.
  void advance(int64_t seconds) { now_ += seconds; }
  int64_t now() const { return now_.load(); }

  Answer post(const std::string& path, const nlohmann::json& body, const std::string& bearer = "",
              const std::string& reauth = "") {
    return post_raw(path, body.dump(), bearer, reauth);
  }

  // Sends the body unchanged, so tests can post text that is not JSON. An empty bearer or reauth
  // leaves its header out.
  Answer post_raw(const std::string& path, const std::string& body, const std::string& bearer = "",
                  const std::string& reauth = "") {
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("authorization", "Bearer " + bearer);
    if (!reauth.empty()) headers.emplace("x-reauth-token", reauth);
    return to_answer(client_->Post(path.c_str(), headers, body, "application/json"));
  }

  Answer get(const std::string& path, const std::string& bearer = "") {
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("authorization", "Bearer " + bearer);
    return to_answer(client_->Get(path.c_str(), headers));
  }

  // Signs in an account without two-factor sign-in; the TokenResponse.
  nlohmann::json sign_in(const std::string& identity, const std::string& password = "demo-password") {
    Answer answer = post("/api/v1/auth/login", {{"identity", identity}, {"password", password}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(answer.body.contains("accessToken")) << answer.body;
    return answer.body;
  }

  // Signs in "alex" with the current one-time code; the TokenResponse.
  nlohmann::json sign_in_alex() {
    // For alex the right password yields only a ticket; the ticket and the code for the current
    // clock then go to /2fa/verify.
    Answer challenge = post("/api/v1/auth/login", {{"identity", "alex"}, {"password", "demo-password"}});
    EXPECT_EQ(challenge.body.value("requiresTwoFactor", false), true) << challenge.body;
    Answer tokens = post("/api/v1/auth/2fa/verify", {{"ticket", challenge.body.value("ticket", "")},
                                                     {"code", totp_code(alex_secret(), now())}});
    EXPECT_EQ(tokens.status, 200) << tokens.body;
    return tokens.body;
  }

  nlohmann::json account(const std::string& bearer) {
    Answer answer = get("/api/v1/account", bearer);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body;
  }

  httplib::Client& client() { return *client_; }
  int port() const { return port_; }

 private:
  // A transport failure fails the test and returns a default Answer with status 0. Parsing with
  // exceptions off yields a discarded value instead of throwing.
  static Answer to_answer(const httplib::Result& result) {
    if (!result) {
      ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
      return {};
    }
    Answer answer{result->status, nlohmann::json::parse(result->body, nullptr, false)};
    return answer;
  }

  // Member order matters: server_ is destroyed before accounts_, which its routes reference.
  std::atomic<int64_t> now_{kStart};
  Accounts accounts_;
  httplib::Server server_;
  int port_ = 0;
  std::thread listener_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace velk::demo::testing
