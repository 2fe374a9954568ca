// Accounts: the account details, the paid operations, the demo payments and the game session.
#include <cmath>
#include <utility>

#include "demo-server/account_checks.h"
#include "demo-server/accounts.h"

namespace velk::demo {
namespace {

// Inclusive bounds for the coins of a deposit, passed to whole_member.
constexpr int64_t kMinDeposit = 100;
constexpr int64_t kMaxDeposit = 100000;
// A month is a flat 30 days (2,592,000 seconds), so a 3-month plan adds 7,776,000 seconds.
constexpr int64_t kSecondsPerMonth = 30 * 24 * 3600;

struct HdPlan {
  int64_t months;
  int64_t price;
};
// Months and price in VC; details lists them in this order and buy_hd_subscription accepts only
// these exact month counts.
constexpr HdPlan kHdPlans[] = {{1, 99}, {3, 249}, {6, 449}};

struct Gateway {
  const char* key;
  const char* name;
};
// create_deposit accepts only these keys, and the payment views swap a key for its display name.
constexpr Gateway kGateways[] = {{"easydonate", "EasyDonate"}, {"demo-sbp", "Демо-касса"}};

// Builds the failure side of an ApiResult with an HTTP status, a machine code and a user-facing
// message.
Unexpected<ApiFailure> fail(int status, std::string code, std::string message) {
  return unexpected(ApiFailure{status, std::move(code), std::move(message)});
}

// A whole number within [low, high]; fractions, texts and booleans are refused.
std::optional<int64_t> whole_member(const nlohmann::json& body, const char* name, int64_t low, int64_t high) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number()) return std::nullopt;
  // Reading as double lets 3 and 3.0 both pass, while the floor test refuses 1.5 and the bounds
  // test refuses 99 when low is 100.
  double value = it->get<double>();
  if (std::floor(value) != value || value < static_cast<double>(low) || value > static_cast<double>(high)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(value);
}

// Returns true for an empty string, so callers must check the length themselves.
bool is_hex(std::string_view text) {
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool Accounts::cape_eligible(const Account& account) const {
  // Either reaching kCapeThreshold in balance or holding an unexpired HD subscription is enough.
  return account.balance >= kCapeThreshold || account.hd_expires_at > now();
}

nlohmann::json Accounts::operation_result(const Account& account, std::string message) const {
  // Every successful operation answers with the refreshed user and a message for display.
  return {{"user", user_json(account)}, {"message", std::move(message)}};
}

ApiResult Accounts::details(const std::string& username) {
  std::lock_guard lock(mutex_);
  Account* account = find_account(username);
  if (!account) return fail(404, "ACCOUNT_NOT_FOUND", "Аккаунт не найден.");
  nlohmann::json plans = nlohmann::json::array();
  for (const HdPlan& plan : kHdPlans) plans.push_back({{"months", plan.months}, {"price", plan.price}});
  nlohmann::json gateways = nlohmann::json::array();
  for (const Gateway& gateway : kGateways) gateways.push_back({{"key", gateway.key}, {"name", gateway.name}});
  nlohmann::json transactions = nlohmann::json::array();
  // Reverse iteration lists the transactions in reverse of their stored order.
  for (auto it = account->transactions.rbegin(); it != account->transactions.rend(); ++it) {
    transactions.push_back({{"description", it->description},
                            {"type", it->type},
                            {"created_at", it->created_at},
                            {"amount", it->amount}});
  }
  return nlohmann::json{
      {"user", user_json(*account)},
      {"capeEligible", cape_eligible(*account)},
      {"capeThreshold", kCapeThreshold},
      {"hdPlans", std::move(plans)},
      {"transactions", std::move(transactions)},
      {"supportTelegram", "https://t.me/velk_demo"},
      {"gateways", std::move(gateways)},
  };
}

ApiResult Accounts::operation(const std::string& username, std::string_view name, const nlohmann::json& body,
                              std::string_view reauth_token) {
  // The handlers called below take no lock of their own and rely on this one being held.
  std::lock_guard lock(mutex_);
  Account* account = find_account(username);
  if (!account) return fail(404, "ACCOUNT_NOT_FOUND", "Аккаунт не найден.");
  if (name == "skin") return upload_skin(*account, body);
  if (name == "model") return change_model(*account, body);
  if (name == "cape") return upload_cape(*account, body);
  if (name == "hd-character") return change_hd_character(*account, body);
  if (name == "hd-subscription") return buy_hd_subscription(*account, body);
  if (name == "deposit") return create_deposit(*account, body);
  if (name == "email" || name == "password") {
    // check_reauth yields a failure to return, or nothing when the token is accepted.
    if (auto refused = check_reauth(account->username, reauth_token)) return unexpected(std::move(*refused));
    ApiResult changed = name == "email" ? change_email(*account, body) : change_password(*account, body);
    // One confirmation of the password covers one change.
    if (changed) reauth_tokens_.erase(std::string(reauth_token));
    // A refused change leaves the token in place, so a corrected retry can use it again.
    return changed;
  }
  return fail(404, "UNKNOWN_OPERATION", "Неизвестная операция.");
}

// Every range and every flag must be present and valid; the checks fill a copy, so any refusal
// leaves account.hd as it was.
ApiResult Accounts::change_hd_character(Account& account, const nlohmann::json& body) {
  if (account.hd_expires_at <= now()) {
    return fail(403, "HD_SUBSCRIPTION_REQUIRED", "Настройки женской модели доступны с HD-подпиской.");
  }
  struct Range {
    const char* name;
    double low, high;
    // A pointer to member lets one loop write whichever field the row names.
    double HdCharacter::*field;
  };
  static constexpr Range kRanges[] = {
      {"size", 0, 2, &HdCharacter::size},
      {"separation", -1, 1, &HdCharacter::separation},
      {"height", -3, 0.5, &HdCharacter::height},
      {"depth", -1, 0, &HdCharacter::depth},
      {"cleavage", -0.3, 0.3, &HdCharacter::cleavage},
      {"bounce", 0, 0.5, &HdCharacter::bounce},
      {"floppiness", 0.25, 1, &HdCharacter::floppiness},
  };
  struct Flag {
    const char* name;
    bool HdCharacter::*field;
  };
  static constexpr Flag kFlags[] = {
      {"enabled", &HdCharacter::enabled},
      {"physics", &HdCharacter::physics},
      {"independent", &HdCharacter::independent},
      {"showInArmor", &HdCharacter::show_in_armor},
      {"armorPhysicsOverride", &HdCharacter::armor_physics_override},
  };
  HdCharacter next = account.hd;
  for (const Range& range : kRanges) {
    auto it = body.find(range.name);
    // Bounds are inclusive: height -3 is accepted, while cleavage -0.31 or size 2.01 is refused.
    if (it == body.end() || !it->is_number() || it->get<double>() < range.low ||
        it->get<double>() > range.high) {
      return fail(400, "VALIDATION_ERROR",
                  std::string("Недопустимое значение настройки ") + range.name + ".");
    }
    next.*range.field = it->get<double>();
  }
  for (const Flag& flag : kFlags) {
    auto it = body.find(flag.name);
    if (it == body.end() || !it->is_boolean()) {
      return fail(400, "VALIDATION_ERROR", std::string("Недопустимое значение настройки ") + flag.name + ".");
    }
    next.*flag.field = it->get<bool>();
  }
  account.hd = next;
  return operation_result(account, "Настройки HD-модели сохранены.");
}

ApiResult Accounts::buy_hd_subscription(Account& account, const nlohmann::json& body) {
  auto request_id = text_member(body, "requestId");
  // The requestId is checked before the plan, so a missing or malformed id reports
  // VALIDATION_ERROR whatever the months.
  if (!request_id || !looks_like_uuid(*request_id)) {
    return fail(400, "VALIDATION_ERROR", "Не указан идентификатор покупки (requestId).");
  }
  // A fraction such as 1.5 or an unoffered count such as 2 leaves plan null and gives
  // UNKNOWN_PLAN.
  std::optional<int64_t> months = whole_member(body, "months", 1, 1200);
  const HdPlan* plan = nullptr;
  for (const HdPlan& offered : kHdPlans) {
    if (months && offered.months == *months) plan = &offered;
  }
  if (!plan) return fail(400, "UNKNOWN_PLAN", "Такого срока подписки нет.");
  // A repeated purchase answers what the first one answered and charges nothing.
  std::string key = lower_ascii(account.username) + "/" + lower_ascii(*request_id);
  // Lowercasing both parts lets an id resent in other letter case find the same entry.
  if (auto done = hd_purchases_.find(key); done != hd_purchases_.end()) {
    if (done->second.months != plan->months) {
      return fail(409, "REQUEST_ID_REUSED", "Этот идентификатор покупки уже использован для другого срока.");
    }
    return done->second.answer;
  }
  // A refused purchase stores nothing in hd_purchases_, so the same id can succeed later once the
  // balance allows.
  if (account.balance < plan->price) {
    return fail(409, "INSUFFICIENT_FUNDS",
                "Недостаточно средств: нужно " + std::to_string(plan->price) + " VC, на балансе " +
                    std::to_string(account.balance) + " VC.");
  }
  account.balance -= plan->price;
  // Time is added from the later of the current expiry and now: with 10 days left, one month ends
  // 40 days ahead; when expired, it ends 30 days ahead.
  account.hd_expires_at = std::max(account.hd_expires_at, now()) + plan->months * kSecondsPerMonth;
  add_transaction(account, "HD-подписка на " + std::to_string(plan->months) + " мес.", "hd_subscription",
                  -plan->price);
  nlohmann::json answer =
      operation_result(account, "HD-подписка продлена до " + format_utc(account.hd_expires_at) + ".");
  // Storing the whole answer makes a repeat return the same JSON, with the same expiry, even when
  // sent later.
  hd_purchases_[key] = {plan->months, answer};
  return answer;
}

ApiResult Accounts::change_email(Account& account, const nlohmann::json& body) {
  auto email = text_member(body, "email");
  if (!email || !is_valid_email(*email))
    return fail(400, "VALIDATION_ERROR", "Укажите правильный адрес почты.");
  Account* holder = find_by_identity(*email);
  // Finding the account itself is allowed, so re-entering one's own address succeeds.
  if (holder && holder != &account) return fail(409, "EMAIL_TAKEN", "Эта почта уже зарегистрирована.");
  account.email = *email;
  // Nothing is mailed from the demo: the new address applies at once.
  return operation_result(account, "Почта изменена на " + *email + ".");
}

ApiResult Accounts::change_password(Account& account, const nlohmann::json& body) {
  auto password = text_member(body, "password");
  if (!password || !is_valid_new_password(*password)) {
    return fail(400, "VALIDATION_ERROR", "Пароль должен содержать от 12 до 128 символов.");
  }
  account.password = hash_password(*password);
  // A new password ends every sign-in, this one included.
  revoke_all_sessions(account.username);
  return operation_result(account, "Пароль изменён. Войдите с новым паролем.");
}

ApiResult Accounts::create_deposit(Account& account, const nlohmann::json& body) {
  // Coins are checked first, so a bad amount reports AMOUNT_OUT_OF_RANGE even when the email or
  // gateway is also wrong.
  std::optional<int64_t> coins = whole_member(body, "coins", kMinDeposit, kMaxDeposit);
  if (!coins) {
    return fail(400, "AMOUNT_OUT_OF_RANGE", "Сумма пополнения — целое число от 100 до 100000 VELK COIN.");
  }
  auto email = text_member(body, "email");
  if (!email || !is_valid_email(*email))
    return fail(400, "VALIDATION_ERROR", "Укажите правильный адрес для чека.");
  auto gateway = text_member(body, "gateway").value_or("");
  bool known = false;
  for (const Gateway& offered : kGateways) known = known || gateway == offered.key;
  if (!known) return fail(400, "UNKNOWN_GATEWAY", "Выберите способ оплаты.");
  std::string id = random_hex(16);
  // The payment starts unpaid; the balance changes only in complete_payment.
  payments_[id] = {account.username, *email, gateway, *coins, false};
  nlohmann::json answer = operation_result(account, "Платёж создан. Откройте страницу оплаты.");
  // The payment page is addressed from options_.payment_origin, and the id is its last path
  // segment.
  answer["paymentUrl"] = options_.payment_origin + "/demo/pay/" + id;
  return answer;
}

ApiResult Accounts::game_session(const std::string& username, const nlohmann::json& body) {
  auto profile_id = text_member(body, "profileId");
  auto nonce = text_member(body, "clientNonce");
  auto version = body.find("profileVersion");
  // The body is checked before mutex_ is taken, so malformed requests never wait on the lock.
  if (!profile_id || profile_id->empty() || profile_id->size() > 128) {
    return fail(400, "VALIDATION_ERROR", "Не указан профиль (profileId).");
  }
  if (version == body.end() || !(version->is_string() || version->is_number())) {
    return fail(400, "VALIDATION_ERROR", "Не указана версия профиля (profileVersion).");
  }
  if (!nonce || nonce->size() != 64 || !is_hex(*nonce)) {
    return fail(400, "VALIDATION_ERROR", "clientNonce должен состоять из 64 шестнадцатеричных символов.");
  }
  std::lock_guard lock(mutex_);
  Account* account = find_account(username);
  if (!account) return fail(404, "ACCOUNT_NOT_FOUND", "Аккаунт не найден.");
  // The uuid comes from the account and stays the same across sessions, while the token is drawn
  // fresh on each call.
  return nlohmann::json{{"username", account->username}, {"uuid", account->uuid}, {"token", random_hex(32)}};
}

// Copies what the payment page shows, with the gateway key replaced by its display name when
// known.
std::optional<PaymentView> Accounts::payment(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = payments_.find(id);
  if (it == payments_.end()) return std::nullopt;
  std::string gateway_name = it->second.gateway;
  for (const Gateway& offered : kGateways) {
    if (it->second.gateway == offered.key) gateway_name = offered.name;
  }
  return PaymentView{it->second.username, it->second.coins, gateway_name, it->second.paid};
}

std::optional<PaymentView> Accounts::complete_payment(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    auto it = payments_.find(id);
    if (it == payments_.end()) return std::nullopt;
    Payment& pending = it->second;
    Account* account = find_account(pending.username);
    if (!account) return std::nullopt;
    // The paid flag makes completion idempotent: a second call credits and records nothing and
    // only returns the view.
    if (!pending.paid) {
      pending.paid = true;
      account->balance += pending.coins;
      std::string gateway_name = pending.gateway;
      for (const Gateway& offered : kGateways) {
        if (pending.gateway == offered.key) gateway_name = offered.name;
      }
      add_transaction(*account, "Пополнение баланса (" + gateway_name + ")", "deposit", pending.coins);
    }
  }
  return payment(id);
}

}  // namespace velk::demo
