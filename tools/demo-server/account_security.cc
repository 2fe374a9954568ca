// Accounts: re-authentication and switching two-factor sign-in on and off.
#include <utility>

#include "demo-server/account_checks.h"
#include "demo-server/accounts.h"
#include "demo-server/totp.h"

namespace velk::demo {
namespace {

// Long enough to cover a two-factor setup, which is valid for ten minutes.
constexpr int64_t kReauthSeconds = 10 * 60;
// A pending setup from setup_two_factor gets its deadline this far ahead, after which
// enable_two_factor may refuse its token.
constexpr int64_t kSetupSeconds = 10 * 60;

Unexpected<ApiFailure> fail(int status, std::string code, std::string message) {
  return unexpected(ApiFailure{status, std::move(code), std::move(message)});
}

}  // namespace

// Exchanges the current password, plus the app code when two-factor sign-in is on, for a
// reauthToken. An unknown user and a wrong password give the same INVALID_CREDENTIALS answer.
ApiResult Accounts::reauthenticate(const std::string& username, const nlohmann::json& body) {
  auto password = text_member(body, "password");
  if (!password) return fail(400, "VALIDATION_ERROR", "Введите текущий пароль.");
  std::lock_guard lock(mutex_);
  Account* account = find_account(username);
  if (!account || !password_matches(account->password, *password)) {
    return fail(401, "INVALID_CREDENTIALS", "Неверный текущий пароль.");
  }
  if (!account->totp_secret.empty()) {
    auto code = text_member(body, "totp");
    if (!code || code->empty()) return fail(401, "TOTP_REQUIRED", "Введите код из приложения.");
    // No replay check here: the page sends the same code on to the disable request.
    if (!totp_matching_step(account->totp_secret, *code, now())) {
      return fail(401, "INVALID_TOTP_CODE", "Неверный код из приложения.");
    }
  }
  // The token is stored against the account's own username with a ten-minute deadline and 0 in the
  // session field. setup_two_factor does not consume it, so one token can carry a setup on to
  // enable.
  std::string token = random_hex(32);
  reauth_tokens_[token] = {account->username, now() + kReauthSeconds, 0};
  return nlohmann::json{{"reauthToken", token}};
}

// Callers must already hold mutex_, because this reads reauth_tokens_ without locking. A token
// granted to steve but presented for alex fails the username check with REAUTH_INVALID, and the
// token stays usable by steve.
std::optional<ApiFailure> Accounts::check_reauth(const std::string& username, std::string_view token) {
  if (token.empty()) return ApiFailure{403, "REAUTH_REQUIRED", "Подтвердите действие текущим паролем."};
  Grant* grant = live_entry(reauth_tokens_, std::string(token), now());
  if (!grant || grant->username != username) {
    return ApiFailure{403, "REAUTH_INVALID", "Подтверждение пароля истекло. Повторите ввод пароля."};
  }
  return std::nullopt;
}

ApiResult Accounts::setup_two_factor(const std::string& username, std::string_view reauth_token) {
  std::lock_guard lock(mutex_);
  if (auto refused = check_reauth(username, reauth_token)) return unexpected(std::move(*refused));
  Account* account = find_account(username);
  if (!account) return fail(404, "ACCOUNT_NOT_FOUND", "Аккаунт не найден.");
  if (!account->totp_secret.empty()) {
    return fail(409, "TWO_FACTOR_ALREADY_ENABLED", "Двухфакторная защита уже включена.");
  }
  // The raw secret stays in setups_ and reaches the user only as Base32, both on its own and
  // inside the otpauth URI that authenticator apps read.
  std::string secret = random_bytes(20);  // the HMAC-SHA1 key size RFC 4226 recommends
  std::string setup_token = random_hex(32);
  setups_[setup_token] = {account->username, secret, now() + kSetupSeconds};
  std::string encoded = base32_encode(secret);
  return nlohmann::json{
      {"otpauthUri", "otpauth://totp/VELK:" + account->username + "?secret=" + encoded + "&issuer=VELK"},
      {"secret", encoded},
      {"setupToken", setup_token},
  };
}

ApiResult Accounts::enable_two_factor(const std::string& username, std::string_view reauth_token,
                                      const nlohmann::json& body) {
  auto setup_token = text_member(body, "setupToken");
  auto code = text_member(body, "code");
  if (!setup_token || !code) return fail(400, "VALIDATION_ERROR", "Укажите код из приложения.");
  std::lock_guard lock(mutex_);
  if (auto refused = check_reauth(username, reauth_token)) return unexpected(std::move(*refused));
  // The setup must be live and must have been started by the same user; a setup token from another
  // account gets the same answer as an expired one.
  PendingSetup* setup = live_entry(setups_, *setup_token, now());
  Account* account = find_account(username);
  if (!setup || !account || setup->username != account->username) {
    return fail(400, "SETUP_TOKEN_INVALID", "Настройка 2FA истекла. Начните её заново.");
  }
  // Checking the code against the pending secret proves the app holds that secret before the
  // account is changed.
  if (!totp_matching_step(setup->secret, *code, now())) {
    return fail(400, "INVALID_TOTP_CODE", "Неверный код из приложения.");
  }
  // Clearing the used steps drops steps recorded under the old secret, and erasing both tokens
  // makes each of them single-use.
  account->totp_secret = setup->secret;
  account->used_sign_in_steps.clear();
  setups_.erase(*setup_token);
  reauth_tokens_.erase(std::string(reauth_token));
  return operation_result(*account, "Двухфакторная защита включена.");
}

ApiResult Accounts::disable_two_factor(const std::string& username, std::string_view reauth_token,
                                       const nlohmann::json& body) {
  auto code = text_member(body, "code");
  if (!code) return fail(400, "VALIDATION_ERROR", "Укажите код из приложения.");
  std::lock_guard lock(mutex_);
  if (auto refused = check_reauth(username, reauth_token)) return unexpected(std::move(*refused));
  Account* account = find_account(username);
  if (!account) return fail(404, "ACCOUNT_NOT_FOUND", "Аккаунт не найден.");
  if (account->totp_secret.empty()) {
    return fail(409, "TWO_FACTOR_NOT_ENABLED", "Двухфакторная защита уже отключена.");
  }
  // The same code as the re-authentication's is expected here.
  if (!totp_matching_step(account->totp_secret, *code, now())) {
    return fail(400, "INVALID_TOTP_CODE", "Неверный код из приложения.");
  }
  // With the secret cleared, login issues tokens directly instead of a two-factor ticket.
  account->totp_secret.clear();
  account->used_sign_in_steps.clear();
  reauth_tokens_.erase(std::string(reauth_token));
  return operation_result(*account, "Двухфакторная защита отключена.");
}

}  // namespace velk::demo
