// The HTTP routes of the account side: each one reads its body and hands it to Accounts.
#include <utility>

#include "demo-server/accounts.h"
#include "demo-server/api_replies.h"
#include "demo-server/payment_page.h"

namespace velk::demo {
namespace {

// Turns an ApiResult into the HTTP reply: a value goes out as JSON, a failure as its own status,
// code and message, so every route below shares one error shape.
void answer(httplib::Response& res, const ApiResult& result) {
  if (result) {
    reply_json(res, *result);
  } else {
    reply_error(res, result.error().status, result.error().code, result.error().message);
  }
}

using PublicCall = ApiResult (Accounts::*)(const nlohmann::json&);
using SignedInCall = ApiResult (Accounts::*)(const std::string&, std::string_view, const nlohmann::json&);

// Registers a POST route that needs no bearer token; the call is an Accounts member pointer such
// as &Accounts::login. The lambda holds accounts by reference, so the Accounts object must outlive
// the server. When read_json_body yields nothing, this route writes nothing more.
void post_public(httplib::Server& server, const char* path, Accounts& accounts, PublicCall call) {
  server.Post(path, [&accounts, call](const httplib::Request& req, httplib::Response& res) {
    if (auto body = read_json_body(req, res)) answer(res, (accounts.*call)(*body));
  });
}

// The bearer is checked before the body, so a signed-out caller always learns that first.
void post_reauthenticated(httplib::Server& server, const char* path, Accounts& accounts, SignedInCall call) {
  // A missing x-reauth-token header reaches the call as an empty string, which check_reauth
  // refuses with REAUTH_REQUIRED.
  server.Post(path, [&accounts, call](const httplib::Request& req, httplib::Response& res) {
    auto user = accounts.require_user(req, res);
    if (!user) return;
    if (auto body = read_json_body(req, res)) {
      answer(res, (accounts.*call)(*user, req.get_header_value("x-reauth-token"), *body));
    }
  });
}

// A missing account or an empty picture comes back from Accounts as nullopt and answers 404.
// no-store keeps clients from showing an old picture after an upload.
void serve_png(httplib::Response& res, const std::optional<std::string>& png) {
  if (!png) {
    reply_error(res, 404, "NOT_FOUND", "Изображение не найдено.");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(*png, "image/png");
}

// Both the found and the unknown case set no-store; an unknown payment id gets an HTML 404 page
// rather than the JSON error the API routes use.
void serve_payment_page(httplib::Response& res, const std::optional<PaymentView>& payment,
                        const std::string& path) {
  res.set_header("Cache-Control", "no-store");
  if (!payment) {
    res.status = 404;
    res.set_content(unknown_payment_html(), "text/html; charset=utf-8");
    return;
  }
  res.set_content(payment_page_html(*payment, path), "text/html; charset=utf-8");
}

}  // namespace

void register_account_routes(httplib::Server& server, Accounts& accounts) {
  post_public(server, "/api/v1/auth/login", accounts, &Accounts::login);
  post_public(server, "/api/v1/auth/2fa/verify", accounts, &Accounts::verify_two_factor);
  post_public(server, "/api/v1/auth/register", accounts, &Accounts::register_account);
  post_public(server, "/api/v1/auth/refresh", accounts, &Accounts::refresh);
  post_public(server, "/api/v1/auth/logout", accounts, &Accounts::logout);

  // Re-authentication needs a signed-in user as well as the password, and its reply carries the
  // reauthToken that later calls send back in x-reauth-token.
  server.Post("/api/v1/auth/reauth", [&accounts](const httplib::Request& req, httplib::Response& res) {
    auto user = accounts.require_user(req, res);
    if (!user) return;
    if (auto body = read_json_body(req, res)) answer(res, accounts.reauthenticate(*user, *body));
  });
  server.Post("/api/v1/auth/2fa/setup", [&accounts](const httplib::Request& req, httplib::Response& res) {
    auto user = accounts.require_user(req, res);
    if (!user) return;
    // The body must still parse as JSON, but setup is given only the user and the
    // re-authentication header.
    if (read_json_body(req, res))
      answer(res, accounts.setup_two_factor(*user, req.get_header_value("x-reauth-token")));
  });
  post_reauthenticated(server, "/api/v1/auth/2fa/enable", accounts, &Accounts::enable_two_factor);
  post_reauthenticated(server, "/api/v1/auth/2fa/disable", accounts, &Accounts::disable_two_factor);

  server.Get("/api/v1/account", [&accounts](const httplib::Request& req, httplib::Response& res) {
    if (auto user = accounts.require_user(req, res)) answer(res, accounts.details(*user));
  });
  // Each name gets its own route, so "deposit" becomes /api/v1/account/deposit. The name is a
  // string literal, so capturing the pointer by value stays valid, and Accounts::operation
  // receives it to choose the action.
  for (const char* name :
       {"skin", "model", "cape", "hd-character", "hd-subscription", "email", "password", "deposit"}) {
    server.Post(std::string("/api/v1/account/") + name, [&accounts, name](const httplib::Request& req,
                                                                          httplib::Response& res) {
      auto user = accounts.require_user(req, res);
      if (!user) return;
      if (auto body = read_json_body(req, res)) {
        answer(res, accounts.operation(*user, name, *body, req.get_header_value("x-reauth-token")));
      }
    });
  }
  server.Post("/api/v1/game/session", [&accounts](const httplib::Request& req, httplib::Response& res) {
    auto user = accounts.require_user(req, res);
    if (!user) return;
    if (auto body = read_json_body(req, res)) answer(res, accounts.game_session(*user, *body));
  });

  // The capture is 1 to 16 letters, digits or underscores; skin_png lowercases it, so
  // /demo/skins/Steve.png finds the account steve.
  server.Get(R"(/demo/skins/([A-Za-z0-9_]{1,16})\.png)",
             [&accounts](const httplib::Request& req, httplib::Response& res) {
               serve_png(res, accounts.skin_png(req.matches[1]));
             });
  server.Get(R"(/demo/capes/([A-Za-z0-9_]{1,16})\.png)",
             [&accounts](const httplib::Request& req, httplib::Response& res) {
               serve_png(res, accounts.cape_png(req.matches[1]));
             });
  // GET shows the payment and POST completes it. Both render through serve_payment_page with the
  // request path, and the route matches only a 32-character lowercase hex id.
  server.Get(R"(/demo/pay/([0-9a-f]{32}))", [&accounts](const httplib::Request& req, httplib::Response& res) {
    serve_payment_page(res, accounts.payment(req.matches[1]), req.path);
  });
  server.Post(R"(/demo/pay/([0-9a-f]{32}))",
              [&accounts](const httplib::Request& req, httplib::Response& res) {
                serve_payment_page(res, accounts.complete_payment(req.matches[1]), req.path);
              });
}

}  // namespace velk::demo
