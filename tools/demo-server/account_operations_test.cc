// The account details, the account operations, the demo payment page and the game session, over HTTP.
#include "demo-server/account_test_server.h"
#include "demo-server/png_upload.h"

namespace velk::demo::testing {
namespace {

using AccountOperations = AccountApiTest;

std::string base64(std::string_view bytes) {
  // Standard base64: every 3 input bytes become 4 characters of this alphabet.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Full 3-byte groups only; the loop leaves one or two bytes when the size is not a multiple of
  // 3.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(group >> shift) & 63];
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=".
  if (i < bytes.size()) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A PNG header for a 64 × 64 picture padded to `size` bytes: the server reads the header only.
std::string png_of_size(size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0d", 4) + "IHDR" + std::string("\0\0\0\x40\0\0\0\x40\x08\x06\0\0\0", 13);
  // Zero bytes fill the picture out to the requested size, which is all the size and upload tests
  // need.
  bytes.resize(size, '\0');
  return bytes;
}

std::string path_of(const std::string& url) {
  // Drops the test origin to leave the path; the url must start with kOrigin.
  return url.substr(std::string(AccountApiTest::kOrigin).size());
}

TEST_F(AccountOperations, DetailsCarryTheAccountAndItsOffers) {
  // steve starts with 1000 VC, at or above the threshold, so he is cape eligible; alex's 250 VC is
  // not.
  nlohmann::json details = account(sign_in("steve")["accessToken"]);
  const nlohmann::json& user = details["user"];
  for (const char* member :
       {"username", "email", "balance", "skinModel", "twoFactorEnabled", "hdSkinEnabled", "hdChestEnabled",
        "hdFemaleSize", "hdFemaleSeparation", "hdFemaleHeight", "hdFemaleDepth", "hdFemaleCleavage",
        "hdFemaleBounce", "hdFemaleFloppiness", "hdFemalePhysics", "hdFemaleIndependent",
        "hdFemaleShowInArmor", "hdFemaleArmorPhysicsOverride"}) {
    EXPECT_TRUE(user.contains(member) && !user[member].is_null()) << member;
  }
  EXPECT_EQ(user["balance"], 1000);
  EXPECT_EQ(details["capeEligible"], true);
  EXPECT_EQ(details["capeThreshold"], 500);
  EXPECT_EQ(details["hdPlans"].size(), 3u);
  EXPECT_EQ(details["hdPlans"][2]["months"], 6);
  EXPECT_EQ(details["supportTelegram"], "https://t.me/velk_demo");
  ASSERT_TRUE(details["gateways"].is_array());
  ASSERT_FALSE(details["gateways"].empty());
  EXPECT_EQ(details["gateways"][0]["key"], "easydonate");
  // The only transaction before any purchase is the opening 1000 VC.
  EXPECT_EQ(details["transactions"][0]["amount"], 1000);
  EXPECT_EQ(account(sign_in_alex()["accessToken"])["capeEligible"], false);  // 250 VC
}

TEST_F(AccountOperations, HdPurchaseWithOneRequestIdChargesOnce) {
  std::string access = sign_in("steve")["accessToken"];
  const std::string request_id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  Answer first = post("/api/v1/account/hd-subscription", {{"months", 3}, {"requestId", request_id}}, access);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["user"]["hdSkinEnabled"], true);
  EXPECT_EQ(first.body["user"]["balance"], 1000 - 249);
  // The clock moves on so the repeat is at a later time, yet the body must match the stored first
  // answer exactly.
  advance(60);
  Answer repeat = post("/api/v1/account/hd-subscription", {{"months", 3}, {"requestId", request_id}}, access);
  EXPECT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.body, first.body);

  nlohmann::json details = account(access);
  EXPECT_EQ(details["user"]["balance"], 1000 - 249);
  ASSERT_EQ(details["transactions"].size(), 2u);
  EXPECT_EQ(details["transactions"][0]["amount"], -249);  // newest first
  EXPECT_EQ(details["transactions"][0]["type"], "hd_subscription");

  // The same id with a different month count is refused instead of being replayed.
  EXPECT_EQ(post("/api/v1/account/hd-subscription", {{"months", 6}, {"requestId", request_id}}, access)
                .error_code(),
            "REQUEST_ID_REUSED");
  // A fresh id buys again: 1000 - 249 - 99 = 652.
  Answer another = post("/api/v1/account/hd-subscription",
                        {{"months", 1}, {"requestId", "9a7b5c3d-1e2f-4a6b-8c9d-0e1f2a3b4c5d"}}, access);
  EXPECT_EQ(another.body["user"]["balance"], 1000 - 249 - 99);
}

TEST_F(AccountOperations, HdPurchaseRefusals) {
  std::string alex = sign_in_alex()["accessToken"];  // 250 VC
  struct Row {
    nlohmann::json body;
    const char* code;
  };
  // In order: 2 months is not offered, 1.5 is not whole, the id is malformed, the id is missing,
  // and 449 VC is more than alex's 250.
  const Row rows[] = {
      {{{"months", 2}, {"requestId", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}}, "UNKNOWN_PLAN"},
      {{{"months", 1.5}, {"requestId", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}}, "UNKNOWN_PLAN"},
      {{{"months", 1}, {"requestId", "not-a-uuid"}}, "VALIDATION_ERROR"},
      {{{"months", 1}}, "VALIDATION_ERROR"},
      {{{"months", 6}, {"requestId", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}}, "INSUFFICIENT_FUNDS"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(post("/api/v1/account/hd-subscription", row.body, alex).error_code(), row.code) << row.body;
  }
  // A refused purchase is not remembered: the same request id goes through once it is affordable.
  Answer cheaper = post("/api/v1/account/hd-subscription",
                        {{"months", 1}, {"requestId", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}}, alex);
  EXPECT_EQ(cheaper.status, 200) << cheaper.body;
  // 250 - 99 = 151, one charge for the one accepted purchase.
  EXPECT_EQ(account(alex)["user"]["balance"], 250 - 99);
}

TEST_F(AccountOperations, HdCharacterNeedsTheSubscriptionAndValidRanges) {
  std::string access = sign_in("steve")["accessToken"];
  // height -3 and cleavage 0.3 sit exactly on their bounds, so the edges are accepted.
  nlohmann::json settings = {{"enabled", true},     {"size", 1.5},          {"separation", -0.2},
                             {"height", -3},        {"depth", -0.5},        {"cleavage", 0.3},
                             {"bounce", 0.25},      {"floppiness", 0.75},   {"physics", false},
                             {"independent", true}, {"showInArmor", false}, {"armorPhysicsOverride", true}};
  // Without a subscription the settings are refused before any value is checked.
  EXPECT_EQ(post("/api/v1/account/hd-character", settings, access).error_code(), "HD_SUBSCRIPTION_REQUIRED");
  post("/api/v1/account/hd-subscription",
       {{"months", 1}, {"requestId", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}}, access);
  Answer saved = post("/api/v1/account/hd-character", settings, access);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const nlohmann::json& user = saved.body["user"];
  EXPECT_EQ(user["hdChestEnabled"], true);
  EXPECT_EQ(user["hdFemaleSize"], 1.5);
  EXPECT_EQ(user["hdFemaleHeight"], -3);
  EXPECT_EQ(user["hdFemalePhysics"], false);
  EXPECT_EQ(user["hdFemaleShowInArmor"], false);
  EXPECT_EQ(user["hdFemaleArmorPhysicsOverride"], true);

  // Each bad value is just past a bound or of the wrong type: physics as the number 1, bounce as
  // text.
  for (auto [member, value] : {std::pair<const char*, nlohmann::json>{"size", 2.01},
                               {"cleavage", -0.31},
                               {"floppiness", 0.2},
                               {"physics", 1},
                               {"bounce", "0.1"}}) {
    nlohmann::json bad = settings;
    bad[member] = value;
    EXPECT_EQ(post("/api/v1/account/hd-character", bad, access).error_code(), "VALIDATION_ERROR") << member;
  }
  EXPECT_EQ(account(access)["user"]["hdFemaleSize"], 1.5);  // refusals changed nothing
}

TEST_F(AccountOperations, DepositAmountsAndGateways) {
  std::string access = sign_in("steve")["accessToken"];
  struct Row {
    nlohmann::json coins;
    bool accepted;
  };
  // 99 and 100001 fall just outside [100, 100000]; 150.5, "500", -100 and null are refused as a
  // fraction, text, below range and not a number.
  const Row rows[] = {{99, false},    {100, true},    {100000, true}, {100001, false},
                      {150.5, false}, {"500", false}, {-100, false},  {nullptr, false}};
  for (const Row& row : rows) {
    Answer answer =
        post("/api/v1/account/deposit",
             {{"coins", row.coins}, {"email", "receipt@example.com"}, {"gateway", "easydonate"}}, access);
    EXPECT_EQ(answer.status, row.accepted ? 200 : 400) << row.coins;
    if (row.accepted) {
      EXPECT_EQ(answer.body.value("paymentUrl", "").rfind(std::string(kOrigin) + "/demo/pay/", 0), 0u)
          << answer.body;
    } else {
      EXPECT_EQ(answer.error_code(), "AMOUNT_OUT_OF_RANGE") << row.coins;
    }
  }
  EXPECT_EQ(post("/api/v1/account/deposit",
                 {{"coins", 100}, {"email", "receipt@example.com"}, {"gateway", "card"}}, access)
                .error_code(),
            "UNKNOWN_GATEWAY");
  EXPECT_EQ(
      post("/api/v1/account/deposit", {{"coins", 100}, {"email", "nope"}, {"gateway", "easydonate"}}, access)
          .error_code(),
      "VALIDATION_ERROR");
  // Creating deposits credits nothing before a payment is completed.
  EXPECT_EQ(account(access)["user"]["balance"], 1000);  // nothing is credited before payment
}

TEST_F(AccountOperations, ThePaymentPageCreditsTheBalanceOnce) {
  std::string access = sign_in("steve")["accessToken"];
  Answer deposit =
      post("/api/v1/account/deposit",
           {{"coins", 300}, {"email", "receipt@example.com"}, {"gateway", "easydonate"}}, access);
  std::string path = path_of(deposit.body["paymentUrl"]);
  auto page = client().Get(path.c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Демо-оплата"), std::string::npos);
  EXPECT_NE(page->body.find("300"), std::string::npos);
  EXPECT_NE(page->body.find("method=\"post\""), std::string::npos);
  EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);

  // Paying twice must credit once: 1000 + 300 = 1300 and only two transactions.
  for (int i = 0; i < 2; ++i) {
    auto paid = client().Post(path.c_str(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->status, 200);
    EXPECT_NE(paid->body.find("Оплачено"), std::string::npos);
  }
  nlohmann::json details = account(access);
  EXPECT_EQ(details["user"]["balance"], 1300);
  EXPECT_EQ(details["transactions"][0]["amount"], 300);
  EXPECT_EQ(details["transactions"][0]["type"], "deposit");
  EXPECT_EQ(details["transactions"].size(), 2u);

  // An id that was never created gives 404.
  auto unknown = client().Get(("/demo/pay/" + std::string(32, '0')).c_str());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(AccountOperations, SkinUploadsUpToTwoMebibytes) {
  std::string access = sign_in("steve")["accessToken"];
  // An upload of exactly kMaxUploadBytes is accepted and served back byte for byte.
  std::string largest = png_of_size(kMaxUploadBytes);
  Answer accepted = post("/api/v1/account/skin", {{"data", base64(largest)}, {"model", "slim"}}, access);
  ASSERT_EQ(accepted.status, 200) << accepted.body.dump().substr(0, 300);
  EXPECT_EQ(accepted.body["user"]["skinModel"], "slim");
  std::string url = accepted.body["user"].value("skinUrl", "");
  ASSERT_EQ(url.rfind(std::string(kOrigin) + "/demo/skins/steve.png", 0), 0u) << url;
  auto served = client().Get(path_of(url).c_str());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  EXPECT_TRUE(served->body == largest);

  // These two sizes differ in their remainder mod 3, so their encodings end with different
  // padding; both are refused.
  for (size_t size : {kMaxUploadBytes + 1, kMaxUploadBytes + 3}) {
    Answer refused =
        post("/api/v1/account/skin", {{"data", base64(png_of_size(size))}, {"model", "classic"}}, access);
    EXPECT_EQ(refused.status, 413) << size;
    EXPECT_EQ(refused.error_code(), "FILE_TOO_LARGE") << size;
  }
}

TEST_F(AccountOperations, SkinAndCapeUploadsMustBePngs) {
  std::string steve = sign_in("steve")["accessToken"];
  std::string skin = png_of_size(200);
  std::string wide = skin;
  wide[23] = 0x20;  // height 32 → 64 × 32, the old layout, still a skin
  std::string odd = skin;
  odd[19] = 0x30;  // width 48
  struct Row {
    std::string data;
    int status;
    const char* code;
  };
  // Accepted rows expect an empty error code; a data: URL prefix is refused because bare base64 is
  // expected.
  const Row rows[] = {
      {base64(skin), 200, ""},
      {base64(wide), 200, ""},
      {base64(odd), 400, "BAD_SKIN_SIZE"},
      {base64("GIF89a not a png at all"), 400, "NOT_A_PNG"},
      {"data:image/png;base64," + base64(skin), 400, "VALIDATION_ERROR"},
      {"", 400, "VALIDATION_ERROR"},
  };
  for (const Row& row : rows) {
    Answer answer = post("/api/v1/account/skin", {{"data", row.data}, {"model", "classic"}}, steve);
    EXPECT_EQ(answer.status, row.status) << row.data.substr(0, 40);
    EXPECT_EQ(answer.error_code(), row.code) << row.data.substr(0, 40);
  }
  // Only "classic" and "slim" are used as accepted models here; "wide" is refused.
  EXPECT_EQ(post("/api/v1/account/skin", {{"data", base64(skin)}, {"model", "wide"}}, steve).error_code(),
            "VALIDATION_ERROR");

  std::string alex = sign_in_alex()["accessToken"];
  // alex has 250 VC and no subscription, so no cape.
  EXPECT_EQ(post("/api/v1/account/cape", {{"data", base64(skin)}}, alex).error_code(), "CAPE_NOT_AVAILABLE");
  Answer cape = post("/api/v1/account/cape", {{"data", base64(skin)}}, steve);
  ASSERT_EQ(cape.status, 200);
  auto served = client().Get(path_of(cape.body["user"]["capeUrl"]).c_str());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  // A refused cape stores nothing, so no file is served for alex.
  EXPECT_EQ(client().Get("/demo/capes/alex.png")->status, 404);
}

TEST_F(AccountOperations, ModelAndEmailChanges) {
  std::string access = sign_in("steve")["accessToken"];
  Answer model = post("/api/v1/account/model", {{"model", "slim"}}, access);
  EXPECT_EQ(model.body["user"]["skinModel"], "slim");
  EXPECT_FALSE(model.body.value("message", "").empty());
  EXPECT_EQ(post("/api/v1/account/model", {{"model", "huge"}}, access).error_code(), "VALIDATION_ERROR");

  EXPECT_EQ(post("/api/v1/account/email", {{"email", "steve2@example.com"}}, access).error_code(),
            "REAUTH_REQUIRED");
  std::string reauth =
      post("/api/v1/auth/reauth", {{"password", "demo-password"}}, access).body["reauthToken"];
  // EMAIL_TAKEN does not use up the reauth token, so the next change with it still succeeds.
  EXPECT_EQ(post("/api/v1/account/email", {{"email", "alex@example.com"}}, access, reauth).error_code(),
            "EMAIL_TAKEN");
  Answer changed = post("/api/v1/account/email", {{"email", "steve2@example.com"}}, access, reauth);
  EXPECT_EQ(changed.body["user"]["email"], "steve2@example.com");
  // The successful change used up the token, so reusing it is refused.
  EXPECT_EQ(post("/api/v1/account/email", {{"email", "steve3@example.com"}}, access, reauth).error_code(),
            "REAUTH_INVALID");
  // Signing in by the new address reaches the same account.
  EXPECT_EQ(sign_in("steve2@example.com")["user"]["username"], "steve");
}

TEST_F(AccountOperations, GameSessionGivesAStableUuidAndFreshTokens) {
  std::string access = sign_in("steve")["accessToken"];
  nlohmann::json body = {
      {"profileId", "vanilla"}, {"profileVersion", 3}, {"clientNonce", std::string(64, 'a')}};
  Answer first = post("/api/v1/game/session", body, access);
  ASSERT_EQ(first.status, 200) << first.body;
  // A second sign-in gives a new access token for the same account: same uuid, different game
  // token.
  Answer second = post("/api/v1/game/session", body, sign_in("steve")["accessToken"]);
  EXPECT_EQ(first.body["username"], "steve");
  EXPECT_EQ(first.body["uuid"], second.body["uuid"]);
  EXPECT_TRUE(looks_like_uuid(first.body.value("uuid", "")));
  EXPECT_GE(first.body.value("token", "").size(), 40u);
  EXPECT_NE(first.body["token"], second.body["token"]);
  EXPECT_NE(post("/api/v1/game/session", body, sign_in_alex()["accessToken"]).body["uuid"],
            first.body["uuid"]);

  // In order: a nonce one short of 64, a nonce with a non-hex letter, an empty profileId, and a
  // null profileVersion.
  for (auto [member, value] : {std::pair<const char*, nlohmann::json>{"clientNonce", std::string(63, 'a')},
                               {"clientNonce", std::string(64, 'g')},
                               {"profileId", ""},
                               {"profileVersion", nullptr}}) {
    nlohmann::json bad = body;
    bad[member] = value;
    EXPECT_EQ(post("/api/v1/game/session", bad, access).status, 400) << member << " " << value;
  }
  // Without an access token the request is refused before the body is looked at.
  EXPECT_EQ(post("/api/v1/game/session", body).error_code(), "ACCESS_TOKEN_INVALID");
}

}  // namespace
}  // namespace velk::demo::testing
