// Sign-in, tokens, re-authentication and two-factor sign-in, over HTTP.
#include "demo-server/account_test_server.h"
#include "demo-server/totp.h"

namespace velk::demo::testing {
namespace {

using AccountAuth = AccountApiTest;

TEST_F(AccountAuth, SignInAnswersATokenResponseByLoginOrEmail) {
  for (const char* identity : {"steve", "STEVE", "steve@example.com", "Steve@Example.com"}) {
    nlohmann::json tokens = sign_in(identity);
    EXPECT_EQ(tokens["user"]["username"], "steve") << identity;
    std::string refresh = tokens.value("refreshToken", "");
    EXPECT_GE(refresh.size(), 40u);
    EXPECT_LE(refresh.size(), 200u);
    EXPECT_EQ(account(tokens["accessToken"])["user"]["email"], "steve@example.com");
  }
}

TEST_F(AccountAuth, BadCredentialsAndBodiesAreRefused) {
  struct Row {
    std::string body;
    int status;
    const char* code;
  };
  const Row rows[] = {
      {R"({"identity":"steve","password":"wrong"})", 401, "INVALID_CREDENTIALS"},
      {R"({"identity":"nobody","password":"demo-password"})", 401, "INVALID_CREDENTIALS"},
      {R"({"identity":"steve"})", 400, "VALIDATION_ERROR"},
      {R"({"identity":"steve","password":5})", 400, "VALIDATION_ERROR"},
      {"not json", 400, "BAD_REQUEST"},
      {R"(["steve","demo-password"])", 400, "BAD_REQUEST"},
  };
  for (const Row& row : rows) {
    Answer answer = post_raw("/api/v1/auth/login", row.body);
    EXPECT_EQ(answer.status, row.status) << row.body;
    EXPECT_EQ(answer.error_code(), row.code) << row.body;
    EXPECT_FALSE(answer.body["error"].value("message", "").empty()) << row.body;
  }
}

TEST_F(AccountAuth, RefreshRotatesAndAUsedTokenIsRefused) {
  nlohmann::json first = sign_in("steve");
  Answer second = post("/api/v1/auth/refresh", {{"refreshToken", first["refreshToken"]}});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_NE(second.body["refreshToken"], first["refreshToken"]);
  EXPECT_NE(second.body["accessToken"], first["accessToken"]);
  EXPECT_EQ(second.body["user"]["username"], "steve");
  EXPECT_EQ(get("/api/v1/account", second.body["accessToken"]).status, 200);

  Answer reused = post("/api/v1/auth/refresh", {{"refreshToken", first["refreshToken"]}});
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.error_code(), "REFRESH_TOKEN_INVALID");
  // The reuse shows the chain leaked: the tokens issued after it are withdrawn too.
  EXPECT_EQ(post("/api/v1/auth/refresh", {{"refreshToken", second.body["refreshToken"]}}).status, 401);
  EXPECT_EQ(get("/api/v1/account", second.body["accessToken"]).error_code(), "ACCESS_TOKEN_INVALID");
  // Another sign-in of the same account is untouched.
  nlohmann::json other = sign_in("steve");
  EXPECT_EQ(post("/api/v1/auth/refresh", {{"refreshToken", other["refreshToken"]}}).status, 200);
}

TEST_F(AccountAuth, TwoRefreshesOfOneTokenAtOnceRotateItOnce) {
  for (int round = 0; round < 5; ++round) {
    std::string refresh = sign_in("steve")["refreshToken"];
    std::atomic<int> rotated{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
      callers.emplace_back([&] {
        httplib::Client own("127.0.0.1", port());
        auto result = own.Post("/api/v1/auth/refresh", nlohmann::json{{"refreshToken", refresh}}.dump(),
                               "application/json");
        if (result && result->status == 200) ++rotated;
      });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(rotated.load(), 1) << round;
  }
}

TEST_F(AccountAuth, LogoutRevokesTheRefreshToken) {
  nlohmann::json tokens = sign_in("steve");
  EXPECT_EQ(
      post("/api/v1/auth/logout", {{"refreshToken", tokens["refreshToken"]}}, tokens["accessToken"]).status,
      200);
  EXPECT_EQ(post("/api/v1/auth/refresh", {{"refreshToken", tokens["refreshToken"]}}).status, 401);
  EXPECT_EQ(get("/api/v1/account", tokens["accessToken"]).status, 401);
  // Signing out an unknown token still succeeds.
  EXPECT_EQ(post("/api/v1/auth/logout", {{"refreshToken", std::string(64, 'a')}}).status, 200);
}

TEST_F(AccountAuth, RejectedBearersAnswerAccessTokenInvalid) {
  nlohmann::json tokens = sign_in("steve");
  std::string access = tokens["accessToken"];
  struct Row {
    const char* name;
    httplib::Headers headers;
  };
  const Row rows[] = {
      {"no header", {}},
      {"unknown token", {{"authorization", "Bearer " + std::string(64, '0')}}},
      {"refresh token as bearer", {{"authorization", "Bearer " + tokens["refreshToken"].get<std::string>()}}},
      {"other scheme", {{"authorization", "Basic " + access}}},
      {"bare token", {{"authorization", access}}},
  };
  for (const Row& row : rows) {
    for (const char* path : {"/api/v1/account", "/api/v1/account/model"}) {
      auto result = std::string(path) == "/api/v1/account"
                        ? client().Get(path, row.headers)
                        : client().Post(path, row.headers, R"({"model":"slim"})", "application/json");
      ASSERT_TRUE(result) << row.name;
      EXPECT_EQ(result->status, 401) << row.name << " " << path;
      EXPECT_EQ(nlohmann::json::parse(result->body)["error"]["code"], "ACCESS_TOKEN_INVALID") << row.name;
    }
  }
}

TEST_F(AccountAuth, AnExpiredAccessTokenIsRefusedAndARotationRecovers) {
  nlohmann::json tokens = sign_in("steve");
  advance(15 * 60 - 1);
  EXPECT_EQ(get("/api/v1/account", tokens["accessToken"]).status, 200);
  advance(1);
  Answer expired = get("/api/v1/account", tokens["accessToken"]);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.error_code(), "ACCESS_TOKEN_INVALID");
  Answer rotated = post("/api/v1/auth/refresh", {{"refreshToken", tokens["refreshToken"]}});
  ASSERT_EQ(rotated.status, 200);
  EXPECT_EQ(get("/api/v1/account", rotated.body["accessToken"]).status, 200);
}

TEST_F(AccountAuth, TwoFactorSignInAcceptsOneStepOfDrift) {
  struct Row {
    int64_t offset;
    bool accepted;
  };
  const Row rows[] = {{0, true}, {-30, true}, {30, true}, {-60, false}, {60, false}};
  for (const Row& row : rows) {
    advance(90);  // a fresh step for every row, so no code repeats an earlier sign-in
    Answer challenge = post("/api/v1/auth/login", {{"identity", "alex"}, {"password", "demo-password"}});
    ASSERT_EQ(challenge.status, 200);
    ASSERT_EQ(challenge.body.value("requiresTwoFactor", false), true);
    EXPECT_FALSE(challenge.body.contains("accessToken"));
    Answer verified =
        post("/api/v1/auth/2fa/verify",
             {{"ticket", challenge.body["ticket"]}, {"code", totp_code(alex_secret(), now() + row.offset)}});
    EXPECT_EQ(verified.status, row.accepted ? 200 : 401) << row.offset;
    if (row.accepted) {
      EXPECT_EQ(verified.body["user"]["username"], "alex");
      EXPECT_EQ(verified.body["user"]["twoFactorEnabled"], true);
    } else {
      EXPECT_EQ(verified.error_code(), "INVALID_TOTP_CODE") << row.offset;
      // The ticket survives a wrong code: the player may type it again.
      Answer retry = post("/api/v1/auth/2fa/verify",
                          {{"ticket", challenge.body["ticket"]}, {"code", totp_code(alex_secret(), now())}});
      EXPECT_EQ(retry.status, 200) << row.offset;
    }
  }
}

TEST_F(AccountAuth, ATicketAndASignInCodeServeOnce) {
  Answer challenge = post("/api/v1/auth/login", {{"identity", "alex"}, {"password", "demo-password"}});
  std::string code = totp_code(alex_secret(), now());
  ASSERT_EQ(post("/api/v1/auth/2fa/verify", {{"ticket", challenge.body["ticket"]}, {"code", code}}).status,
            200);
  Answer again = post("/api/v1/auth/2fa/verify", {{"ticket", challenge.body["ticket"]}, {"code", code}});
  EXPECT_EQ(again.error_code(), "TWO_FACTOR_TICKET_INVALID");

  Answer second = post("/api/v1/auth/login", {{"identity", "alex"}, {"password", "demo-password"}});
  EXPECT_EQ(post("/api/v1/auth/2fa/verify", {{"ticket", second.body["ticket"]}, {"code", code}}).error_code(),
            "TOTP_CODE_REUSED");
  advance(30);
  EXPECT_EQ(post("/api/v1/auth/2fa/verify",
                 {{"ticket", second.body["ticket"]}, {"code", totp_code(alex_secret(), now())}})
                .status,
            200);
}

TEST_F(AccountAuth, ATicketExpiresAndEndsAfterFiveWrongCodes) {
  Answer late = post("/api/v1/auth/login", {{"identity", "alex"}, {"password", "demo-password"}});
  advance(5 * 60);
  EXPECT_EQ(post("/api/v1/auth/2fa/verify",
                 {{"ticket", late.body["ticket"]}, {"code", totp_code(alex_secret(), now())}})
                .error_code(),
            "TWO_FACTOR_TICKET_INVALID");

  Answer guessed = post("/api/v1/auth/login", {{"identity", "alex"}, {"password", "demo-password"}});
  std::string wrong = totp_code(alex_secret(), now() + 3600);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(
        post("/api/v1/auth/2fa/verify", {{"ticket", guessed.body["ticket"]}, {"code", wrong}}).error_code(),
        "INVALID_TOTP_CODE");
  }
  EXPECT_EQ(post("/api/v1/auth/2fa/verify",
                 {{"ticket", guessed.body["ticket"]}, {"code", totp_code(alex_secret(), now())}})
                .error_code(),
            "TWO_FACTOR_TICKET_INVALID");
}

TEST_F(AccountAuth, DisablingTwoFactorAcceptsTheCodeUsedForReauthentication) {
  nlohmann::json tokens = sign_in_alex();
  std::string access = tokens["accessToken"];
  advance(30);
  std::string code = totp_code(alex_secret(), now());

  EXPECT_EQ(post("/api/v1/auth/reauth", {{"password", "demo-password"}}, access).error_code(),
            "TOTP_REQUIRED");
  EXPECT_EQ(post("/api/v1/auth/reauth", {{"password", "wrong"}, {"totp", code}}, access).error_code(),
            "INVALID_CREDENTIALS");
  Answer reauth = post("/api/v1/auth/reauth", {{"password", "demo-password"}, {"totp", code}}, access);
  ASSERT_EQ(reauth.status, 200) << reauth.body;
  std::string reauth_token = reauth.body["reauthToken"];

  EXPECT_EQ(post("/api/v1/auth/2fa/disable", {{"code", code}}, access).status, 403);
  EXPECT_EQ(post("/api/v1/auth/2fa/disable", {{"code", code}}, access).error_code(), "REAUTH_REQUIRED");
  EXPECT_EQ(post("/api/v1/auth/2fa/disable", {{"code", code}}, access, std::string(64, 'f')).error_code(),
            "REAUTH_INVALID");
  Answer disabled = post("/api/v1/auth/2fa/disable", {{"code", code}}, access, reauth_token);
  ASSERT_EQ(disabled.status, 200) << disabled.body;
  EXPECT_EQ(disabled.body["user"]["twoFactorEnabled"], false);
  EXPECT_EQ(sign_in("alex")["user"]["username"], "alex");
}

TEST_F(AccountAuth, ReauthTokensBelongToOneAccountAndExpire) {
  std::string steve = sign_in("steve")["accessToken"];
  std::string alex = sign_in_alex()["accessToken"];
  std::string steve_reauth =
      post("/api/v1/auth/reauth", {{"password", "demo-password"}}, steve).body["reauthToken"];
  Answer foreign = post("/api/v1/account/email", {{"email", "new@example.com"}}, alex, steve_reauth);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.error_code(), "REAUTH_INVALID");
  advance(10 * 60);
  EXPECT_EQ(post("/api/v1/account/email", {{"email", "new@example.com"}}, steve, steve_reauth).error_code(),
            "REAUTH_INVALID");
}

TEST_F(AccountAuth, SetupAndEnableTwoFactor) {
  std::string access = sign_in("steve")["accessToken"];
  EXPECT_EQ(post("/api/v1/auth/2fa/setup", nlohmann::json::object(), access).error_code(), "REAUTH_REQUIRED");
  std::string reauth =
      post("/api/v1/auth/reauth", {{"password", "demo-password"}}, access).body["reauthToken"];
  Answer setup = post("/api/v1/auth/2fa/setup", nlohmann::json::object(), access, reauth);
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::string secret = setup.body["secret"];
  EXPECT_EQ(setup.body["otpauthUri"], "otpauth://totp/VELK:steve?secret=" + secret + "&issuer=VELK");
  std::optional<std::string> key = base32_decode(secret);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 20u);

  std::string wrong = totp_code(*key, now() + 3600);
  EXPECT_EQ(post("/api/v1/auth/2fa/enable", {{"setupToken", setup.body["setupToken"]}, {"code", wrong}},
                 access, reauth)
                .error_code(),
            "INVALID_TOTP_CODE");
  Answer enabled =
      post("/api/v1/auth/2fa/enable",
           {{"setupToken", setup.body["setupToken"]}, {"code", totp_code(*key, now())}}, access, reauth);
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  EXPECT_EQ(enabled.body["user"]["twoFactorEnabled"], true);

  Answer challenge = post("/api/v1/auth/login", {{"identity", "steve"}, {"password", "demo-password"}});
  EXPECT_EQ(challenge.body.value("requiresTwoFactor", false), true);
  advance(30);
  EXPECT_EQ(post("/api/v1/auth/2fa/verify",
                 {{"ticket", challenge.body["ticket"]}, {"code", totp_code(*key, now())}})
                .status,
            200);
}

TEST_F(AccountAuth, RegistrationChecksEveryField) {
  nlohmann::json valid = {{"username", "new_player16char"},
                          {"email", "new@example.com"},
                          {"password", "twelve chars"},
                          {"terms", true},
                          {"privacy", true}};
  struct Row {
    const char* member;
    nlohmann::json value;
    int status;
    const char* code;
  };
  const Row rows[] = {
      {"username", "ab", 400, "VALIDATION_ERROR"},
      {"username", "with-hyphen", 400, "VALIDATION_ERROR"},
      {"username", "seventeen_chars_x", 400, "VALIDATION_ERROR"},
      {"username", "Steve", 409, "USERNAME_TAKEN"},
      {"email", "no-at-sign", 400, "VALIDATION_ERROR"},
      {"email", "ALEX@example.com", 409, "EMAIL_TAKEN"},
      {"password", "eleven char", 400, "VALIDATION_ERROR"},
      {"password", std::string(129, 'p'), 400, "VALIDATION_ERROR"},
      {"terms", false, 400, "AGREEMENT_REQUIRED"},
      {"privacy", nullptr, 400, "AGREEMENT_REQUIRED"},
      {"privacy", "true", 400, "AGREEMENT_REQUIRED"},
  };
  for (const Row& row : rows) {
    nlohmann::json body = valid;
    body[row.member] = row.value;
    Answer answer = post("/api/v1/auth/register", body);
    EXPECT_EQ(answer.status, row.status) << row.member << " " << row.value;
    EXPECT_EQ(answer.error_code(), row.code) << row.member << " " << row.value;
  }
  Answer created = post("/api/v1/auth/register", valid);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.body["user"]["username"], "new_player16char");
  EXPECT_EQ(created.body["user"]["balance"], 0);
  EXPECT_EQ(sign_in("new@example.com", "twelve chars")["user"]["username"], "new_player16char");
}

TEST_F(AccountAuth, PasswordChangeNeedsReauthenticationAndEndsEverySignIn) {
  nlohmann::json tokens = sign_in("steve");
  std::string access = tokens["accessToken"];
  EXPECT_EQ(post("/api/v1/account/password", {{"password", "a brand new password"}}, access).error_code(),
            "REAUTH_REQUIRED");
  std::string reauth =
      post("/api/v1/auth/reauth", {{"password", "demo-password"}}, access).body["reauthToken"];
  EXPECT_EQ(post("/api/v1/account/password", {{"password", "short"}}, access, reauth).error_code(),
            "VALIDATION_ERROR");
  Answer changed = post("/api/v1/account/password", {{"password", "a brand new password"}}, access, reauth);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_FALSE(changed.body.value("message", "").empty());
  EXPECT_EQ(get("/api/v1/account", access).error_code(), "ACCESS_TOKEN_INVALID");
  EXPECT_EQ(post("/api/v1/auth/refresh", {{"refreshToken", tokens["refreshToken"]}}).status, 401);
  EXPECT_EQ(post("/api/v1/auth/login", {{"identity", "steve"}, {"password", "demo-password"}}).status, 401);
  sign_in("steve", "a brand new password");
}

}  // namespace
}  // namespace velk::demo::testing
