// Accounts: the demo accounts, sign-in, registration and the access and refresh tokens.
#include "demo-server/accounts.h"

#include <utility>

#include "demo-server/account_checks.h"
#include "demo-server/api_replies.h"
#include "demo-server/totp.h"

namespace velk::demo {
namespace {

// Refresh tokens last 30 days (2,592,000 s); a sign-in ticket lasts 5 minutes and allows 5 wrong
// codes.
constexpr int64_t kRefreshTokenSeconds = 30 * 24 * 3600;
constexpr int64_t kTicketSeconds = 5 * 60;
constexpr int kTicketAttempts = 5;

constexpr std::string_view kDemoPassword = "demo-password";
// Fixed so that an authenticator app set up once keeps working across restarts.
constexpr std::string_view kDemoTotpSecret = "VELKDEMQ2FAALEXSECRETKEY234567AB";

Unexpected<ApiFailure> fail(int status, std::string code, std::string message) {
  return unexpected(ApiFailure{status, std::move(code), std::move(message)});
}

// Default clock in whole seconds since the Unix epoch, used when the options give none.
int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The clock is set first because add_transaction stamps the starting deposits with now(). Saved
// sessions are loaded before the demo accounts are rebuilt. Only steve and alex are re-created, so
// a loaded refresh token for any other account finds no account in refresh() and is refused.
Accounts::Accounts(DemoAccountsOptions options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = system_seconds;
  std::lock_guard lock(mutex_);
  if (!options_.sessions_file.empty()) {
    // A file that cannot be read only costs the players their sign-in; the next save replaces it.
    if (auto saved = load_sessions(options_.sessions_file)) {
      refresh_tokens_ = std::move(saved->refresh_tokens);
      spent_refresh_tokens_ = std::move(saved->spent_refresh_tokens);
      next_session_ = saved->next_session;
    }
  }
  Account& steve = add_account("steve", "steve@example.com", kDemoPassword, 1000);
  add_transaction(steve, "Стартовый баланс демо-аккаунта", "deposit", 1000);
  Account& alex = add_account("alex", "alex@example.com", kDemoPassword, 250);
  // alex gets the raw secret decoded from the same Base32 that startup_lines prints, so an app set
  // up from that text produces codes this account accepts.
  alex.totp_secret = *base32_decode(kDemoTotpSecret);
  add_transaction(alex, "Стартовый баланс демо-аккаунта", "deposit", 250);
}

std::vector<std::string> Accounts::startup_lines() const {
  return {
      "Демо-аккаунты:",
      "  steve / " + std::string(kDemoPassword) + " (без 2FA, баланс 1000 VC)",
      "  alex / " + std::string(kDemoPassword) + " (2FA включена, баланс 250 VC)",
      "  Секрет TOTP для alex (Base32): " + std::string(kDemoTotpSecret),
      "  Вход возможен по логину или почте (steve@example.com, alex@example.com).",
  };
}

int64_t Accounts::now() const {
  return options_.clock();
}

// Account keys are lowercased usernames, so STEVE and steve find the same account; the pointer
// refers into accounts_.
Accounts::Account* Accounts::find_account(std::string_view username) {
  auto it = accounts_.find(lower_ascii(username));
  return it == accounts_.end() ? nullptr : &it->second;
}

Accounts::Account* Accounts::find_by_identity(std::string_view identity) {
  if (Account* by_name = find_account(identity)) return by_name;
  std::string email = lower_ascii(identity);
  for (auto& [key, account] : accounts_) {
    if (lower_ascii(account.email) == email) return &account;
  }
  return nullptr;
}

// The UUID comes from the lowercased name, so it does not depend on letter case. An existing key
// would be overwritten, which register_account avoids by checking first.
Accounts::Account& Accounts::add_account(std::string username, std::string email, std::string_view password,
                                         int64_t balance) {
  Account account;
  account.uuid = stable_uuid(lower_ascii(username));
  account.username = std::move(username);
  account.email = std::move(email);
  account.password = hash_password(password);
  account.balance = balance;
  std::string key = lower_ascii(account.username);
  return accounts_[key] = std::move(account);
}

void Accounts::add_transaction(Account& account, std::string description, std::string type, int64_t amount) {
  account.transactions.push_back({std::move(description), std::move(type), format_utc(now()), amount});
}

nlohmann::json Accounts::user_json(const Account& account) const {
  auto picture_url = [&](const char* folder) {
    return options_.payment_origin + "/demo/" + folder + "/" + account.username +
           ".png?v=" + std::to_string(account.picture_version);
  };
  // The HD skin counts as active only while its expiry lies ahead of now(); an expiry of 0 also
  // makes hdSubscriptionExpiresAt null.
  bool hd_active = account.hd_expires_at > now();
  const HdCharacter& hd = account.hd;
  return {
      {"username", account.username},
      {"email", account.email},
      {"balance", account.balance},
      {"skinUrl", account.skin_png.empty() ? nlohmann::json() : nlohmann::json(picture_url("skins"))},
      {"capeUrl", account.cape_png.empty() ? nlohmann::json() : nlohmann::json(picture_url("capes"))},
      {"skinModel", account.skin_model},
      {"twoFactorEnabled", !account.totp_secret.empty()},
      {"hdSkinEnabled", hd_active},
      {"hdSubscriptionExpiresAt",
       account.hd_expires_at > 0 ? nlohmann::json(format_utc(account.hd_expires_at)) : nlohmann::json()},
      {"hdChestEnabled", hd.enabled},
      {"hdFemaleSize", hd.size},
      {"hdFemaleSeparation", hd.separation},
      {"hdFemaleHeight", hd.height},
      {"hdFemaleDepth", hd.depth},
      {"hdFemaleCleavage", hd.cleavage},
      {"hdFemaleBounce", hd.bounce},
      {"hdFemaleFloppiness", hd.floppiness},
      {"hdFemalePhysics", hd.physics},
      {"hdFemaleIndependent", hd.independent},
      {"hdFemaleShowInArmor", hd.show_in_armor},
      {"hdFemaleArmorPhysicsOverride", hd.armor_physics_override},
  };
}

// Both new tokens carry the same session number, which refresh keeps and revoke_session matches
// on. Only refresh tokens, the spent ones and next_session_ are written to the file, so access
// tokens do not survive a restart.
nlohmann::json Accounts::token_response(const Account& account, uint64_t session) {
  std::string access = random_hex(32);
  std::string refresh = random_hex(32);
  access_tokens_[access] = {account.username, now() + options_.access_token_lifetime.count(), session};
  refresh_tokens_[refresh] = {account.username, now() + kRefreshTokenSeconds, session};
  save_sessions_file();
  return {{"accessToken", access}, {"refreshToken", refresh}, {"user", user_json(account)}};
}

// Ends one sign-in by removing every access and refresh token with that session number, including
// tokens issued by later refreshes.
void Accounts::revoke_session(uint64_t session) {
  std::erase_if(access_tokens_, [&](const auto& entry) { return entry.second.session == session; });
  std::erase_if(refresh_tokens_, [&](const auto& entry) { return entry.second.session == session; });
  save_sessions_file();
}

// Removes tokens by username rather than by session, and also drops pending re-authentication
// grants.
void Accounts::revoke_all_sessions(const std::string& username) {
  auto of_user = [&](const auto& entry) { return entry.second.username == username; };
  std::erase_if(access_tokens_, of_user);
  std::erase_if(refresh_tokens_, of_user);
  std::erase_if(reauth_tokens_, of_user);
  save_sessions_file();
}

void Accounts::save_sessions_file() {
  if (options_.sessions_file.empty()) return;
  // A failed save leaves the sessions in memory: only a restart would lose them.
  (void)save_sessions(options_.sessions_file, {refresh_tokens_, spent_refresh_tokens_, next_session_}, now());
}

// The header must be "Bearer " followed by at least one character, and the mutex is held only for
// the lookup. A missing header and a token that live_entry does not return get the same 401
// written here, and nullopt tells the route to stop.
std::optional<std::string> Accounts::require_user(const httplib::Request& req, httplib::Response& res) {
  static constexpr std::string_view kBearer = "Bearer ";
  std::string header = req.get_header_value("authorization");
  if (header.size() > kBearer.size() && header.compare(0, kBearer.size(), kBearer) == 0) {
    std::lock_guard lock(mutex_);
    if (Grant* grant = live_entry(access_tokens_, header.substr(kBearer.size()), now()))
      return grant->username;
  }
  reply_error(res, 401, "ACCESS_TOKEN_INVALID", "Сессия истекла или недействительна. Войдите снова.");
  return std::nullopt;
}

ApiResult Accounts::login(const nlohmann::json& body) {
  auto identity = text_member(body, "identity");
  auto password = text_member(body, "password");
  if (!identity || !password || identity->empty() || password->empty()) {
    return fail(400, "VALIDATION_ERROR", "Укажите логин или почту и пароль.");
  }
  std::lock_guard lock(mutex_);
  Account* account = find_by_identity(*identity);
  // Hash even for an unknown login, so the answer time does not tell which logins exist.
  static const PasswordHash kDecoy = hash_password("decoy password");
  bool matches = password_matches(account ? account->password : kDecoy, *password);
  if (!account || !matches) return fail(401, "INVALID_CREDENTIALS", "Неверный логин или пароль.");
  // With two-factor sign-in on, the right password yields only a ticket good for five minutes;
  // tokens then come from verify_two_factor.
  if (!account->totp_secret.empty()) {
    std::string ticket = random_hex(32);
    tickets_[ticket] = {account->username, now() + kTicketSeconds, 0};
    return nlohmann::json{{"requiresTwoFactor", true}, {"ticket", ticket}};
  }
  // next_session_++ gives each fresh sign-in its own session number; refresh() reuses the old
  // number instead.
  return token_response(*account, next_session_++);
}

ApiResult Accounts::verify_two_factor(const nlohmann::json& body) {
  auto ticket = text_member(body, "ticket");
  auto code = text_member(body, "code");
  if (!ticket || !code) return fail(400, "VALIDATION_ERROR", "Укажите код из приложения.");
  std::lock_guard lock(mutex_);
  Ticket* pending = live_entry(tickets_, *ticket, now());
  Account* account = pending ? find_account(pending->username) : nullptr;
  // The ticket also fails if two-factor sign-in was turned off after the password step.
  if (!account || account->totp_secret.empty()) {
    return fail(401, "TWO_FACTOR_TICKET_INVALID", "Время на ввод кода истекло. Войдите заново.");
  }
  std::optional<int64_t> step = totp_matching_step(account->totp_secret, *code, now());
  if (!step) {
    // Each wrong code counts against the ticket. The fifth makes failures 5 and erases the ticket,
    // and any further try gets TWO_FACTOR_TICKET_INVALID. A reused code below is not counted.
    if (++pending->failures >= kTicketAttempts) tickets_.erase(*ticket);
    return fail(401, "INVALID_TOTP_CODE", "Неверный код из приложения.");
  }
  // A code signs in once: a second sign-in with a seen code waits for the next one.
  if (!account->used_sign_in_steps.insert(*step).second) {
    return fail(401, "TOTP_CODE_REUSED", "Этот код уже использован. Дождитесь следующего кода.");
  }
  // Keeps only recent steps: after a sign-in at step 1000, steps 998 to 1000 stay and older ones
  // go.
  std::erase_if(account->used_sign_in_steps, [&](int64_t used) { return used < *step - 2; });
  tickets_.erase(*ticket);
  return token_response(*account, next_session_++);
}

ApiResult Accounts::register_account(const nlohmann::json& body) {
  auto username = text_member(body, "username");
  auto email = text_member(body, "email");
  auto password = text_member(body, "password");
  if (!username || !is_valid_username(*username)) {
    return fail(400, "VALIDATION_ERROR", "Логин: от 3 до 16 латинских букв, цифр или знаков подчёркивания.");
  }
  if (!email || !is_valid_email(*email))
    return fail(400, "VALIDATION_ERROR", "Укажите правильный адрес почты.");
  if (!password || !is_valid_new_password(*password)) {
    return fail(400, "VALIDATION_ERROR", "Пароль должен содержать от 12 до 128 символов.");
  }
  // Both agreements must be the JSON value true; a missing member, false or the string "true" is
  // refused.
  if (body.value("terms", nlohmann::json()) != true || body.value("privacy", nlohmann::json()) != true) {
    return fail(400, "AGREEMENT_REQUIRED",
                "Примите пользовательское соглашение и политику конфиденциальности.");
  }
  std::lock_guard lock(mutex_);
  // The username is checked first, then the email against every account's email. The new account
  // starts with a balance of 0 and is signed in at once.
  if (find_account(*username)) return fail(409, "USERNAME_TAKEN", "Этот логин уже занят.");
  if (find_by_identity(*email)) return fail(409, "EMAIL_TAKEN", "Эта почта уже зарегистрирована.");
  Account& account = add_account(*username, *email, *password, 0);
  return token_response(account, next_session_++);
}

ApiResult Accounts::refresh(const nlohmann::json& body) {
  auto token = text_member(body, "refreshToken");
  if (!token) return fail(400, "VALIDATION_ERROR", "Не указан refreshToken.");
  std::lock_guard lock(mutex_);
  // A spent token is recognised before the live lookup. If token A is rotated to B and A is
  // presented again, the whole session is revoked, B included.
  if (auto spent = spent_refresh_tokens_.find(*token); spent != spent_refresh_tokens_.end()) {
    // A rotated-away token presented again means it leaked: end that sign-in everywhere.
    revoke_session(spent->second);
    return fail(401, "REFRESH_TOKEN_INVALID", "Сессия истекла. Войдите снова.");
  }
  Grant* grant = live_entry(refresh_tokens_, *token, now());
  Account* account = grant ? find_account(grant->username) : nullptr;
  if (!account) return fail(401, "REFRESH_TOKEN_INVALID", "Сессия истекла. Войдите снова.");
  uint64_t session = grant->session;
  // On rotation the presented token moves to the spent map under its session number, and the new
  // pair keeps that session.
  refresh_tokens_.erase(*token);
  spent_refresh_tokens_[*token] = session;
  return token_response(*account, session);
}

ApiResult Accounts::logout(const nlohmann::json& body) {
  // Always successful, so an answer says nothing about which tokens exist.
  if (auto token = text_member(body, "refreshToken")) {
    std::lock_guard lock(mutex_);
    // Only a stored refresh token ends its session; an unknown or spent one is ignored.
    if (auto it = refresh_tokens_.find(*token); it != refresh_tokens_.end())
      revoke_session(it->second.session);
  }
  return nlohmann::json{{"ok", true}};
}

}  // namespace velk::demo
