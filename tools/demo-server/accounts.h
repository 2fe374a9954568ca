// The demo API's accounts: sign-in with two-factor codes, token rotation, re-authentication and
// the account operations, in memory; only the sign-in sessions may be kept in a file, so that
// they outlive a restart. Thread-safe: the HTTP server answers on a thread pool.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "demo-server/credentials.h"
#include "demo-server/saved_sessions.h"

namespace velk::demo {

// The balance from which a cape may be uploaded (an HD subscription allows it too).
inline constexpr int64_t kCapeThreshold = 500;

struct DemoAccountsOptions {
  // "https://127.0.0.1:PORT": the origin of deposit payment pages and of uploaded skins and capes.
  std::string payment_origin;
  // Seconds since the epoch (empty: the system clock); tests move it to expire tokens and step
  // through one-time codes.
  std::function<int64_t()> clock;
  std::chrono::seconds access_token_lifetime{15 * 60};
  // The file that keeps the refresh tokens across restarts; empty: they live in memory only.
  std::string sessions_file;
};

// A refused request as the API answers it.
struct ApiFailure {
  int status = 400;
  std::string code;
  std::string message;
};
using ApiResult = Expected<nlohmann::json, ApiFailure>;

// A deposit waiting on the demo payment page.
struct PaymentView {
  std::string username;
  int64_t coins = 0;
  std::string gateway_name;
  bool paid = false;
};

class Accounts {
 public:
  explicit Accounts(DemoAccountsOptions options);
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // The two demo accounts, their passwords and the TOTP secret of the one with two-factor on,
  // as lines for the program to print at start.
  std::vector<std::string> startup_lines() const;

  // The username of the bearer token's account, or nullopt after answering
  // 401 {"error":{"code":"ACCESS_TOKEN_INVALID",...}}.
  std::optional<std::string> require_user(const httplib::Request& req, httplib::Response& res);

  // Sign-in, registration and tokens. Each answers the API's JSON record or a failure.
  ApiResult login(const nlohmann::json& body);
  ApiResult verify_two_factor(const nlohmann::json& body);
  ApiResult register_account(const nlohmann::json& body);
  ApiResult refresh(const nlohmann::json& body);
  ApiResult logout(const nlohmann::json& body);

  // Signed-in calls; `reauth_token` is the "x-reauth-token" header, empty when absent.
  ApiResult reauthenticate(const std::string& username, const nlohmann::json& body);
  ApiResult setup_two_factor(const std::string& username, std::string_view reauth_token);
  ApiResult enable_two_factor(const std::string& username, std::string_view reauth_token,
                              const nlohmann::json& body);
  ApiResult disable_two_factor(const std::string& username, std::string_view reauth_token,
                               const nlohmann::json& body);
  ApiResult details(const std::string& username);
  // One of the account operations: skin, model, cape, hd-character, hd-subscription, email, password,
  // deposit.
  ApiResult operation(const std::string& username, std::string_view name, const nlohmann::json& body,
                      std::string_view reauth_token);
  ApiResult game_session(const std::string& username, const nlohmann::json& body);

  // The uploaded pictures (PNG bytes), nullopt when the account has none.
  std::optional<std::string> skin_png(const std::string& username) const;
  std::optional<std::string> cape_png(const std::string& username) const;

  // The demo payment page: what it shows, and its "pay" button, which credits the balance once.
  std::optional<PaymentView> payment(const std::string& id) const;
  std::optional<PaymentView> complete_payment(const std::string& id);

 private:
  struct HdCharacter {
    bool enabled = false;
    double size = 1, separation = 0, height = 0, depth = 0, cleavage = 0, bounce = 0.15, floppiness = 0.5;
    bool physics = true, independent = true, show_in_armor = true, armor_physics_override = false;
  };
  struct Transaction {
    std::string description, type, created_at;
    int64_t amount = 0;
  };
  struct Account {
    std::string username, email, uuid;
    PasswordHash password;
    int64_t balance = 0;
    std::string skin_model = "classic";
    std::string skin_png, cape_png;
    uint64_t picture_version = 0;  // changes the picture URLs so viewers reload them
    std::string totp_secret;       // raw secret bytes; empty while two-factor sign-in is off
    std::set<int64_t> used_sign_in_steps;
    int64_t hd_expires_at = 0;  // seconds since the epoch; 0 when never subscribed
    HdCharacter hd;
    std::vector<Transaction> transactions;  // oldest first
  };
  struct Ticket {
    std::string username;
    int64_t expires_at = 0;
    int failures = 0;
  };
  struct PendingSetup {
    std::string username, secret;
    int64_t expires_at = 0;
  };
  struct HdPurchase {
    int64_t months = 0;
    nlohmann::json answer;
  };
  struct Payment {
    std::string username, email, gateway;
    int64_t coins = 0;
    bool paid = false;
  };

  // REQUIRES: mutex_ is held, for every function below.
  int64_t now() const;
  Account* find_account(std::string_view username);
  Account* find_by_identity(std::string_view identity);
  Account& add_account(std::string username, std::string email, std::string_view password, int64_t balance);
  nlohmann::json user_json(const Account& account) const;
  nlohmann::json token_response(const Account& account, uint64_t session);
  void revoke_session(uint64_t session);
  void revoke_all_sessions(const std::string& username);
  void save_sessions_file();
  std::optional<ApiFailure> check_reauth(const std::string& username, std::string_view token);
  void add_transaction(Account& account, std::string description, std::string type, int64_t amount);
  bool cape_eligible(const Account& account) const;
  nlohmann::json operation_result(const Account& account, std::string message) const;

  ApiResult upload_skin(Account& account, const nlohmann::json& body);
  ApiResult change_model(Account& account, const nlohmann::json& body);
  ApiResult upload_cape(Account& account, const nlohmann::json& body);
  ApiResult change_hd_character(Account& account, const nlohmann::json& body);
  ApiResult buy_hd_subscription(Account& account, const nlohmann::json& body);
  ApiResult change_email(Account& account, const nlohmann::json& body);
  ApiResult change_password(Account& account, const nlohmann::json& body);
  ApiResult create_deposit(Account& account, const nlohmann::json& body);

  DemoAccountsOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;  // by lower-case username
  std::map<std::string, Grant> access_tokens_;
  std::map<std::string, Grant> refresh_tokens_;
  std::map<std::string, uint64_t> spent_refresh_tokens_;  // rotated-away token -> its session
  std::map<std::string, Grant> reauth_tokens_;
  std::map<std::string, Ticket> tickets_;
  std::map<std::string, PendingSetup> setups_;
  std::map<std::string, HdPurchase> hd_purchases_;  // by "username/requestId"
  std::map<std::string, Payment> payments_;
  uint64_t next_session_ = 1;
};

// Registers every /api/v1/auth/*, /api/v1/account, /api/v1/account/<operation> and
// POST /api/v1/game/session route on `server`, with the demo pages those answers point at:
// GET /demo/skins/<username>.png, GET /demo/capes/<username>.png and GET/POST /demo/pay/<id>.
void register_account_routes(httplib::Server& server, Accounts& accounts);

}  // namespace velk::demo
