/*
 * Builds the demo cashier's HTML pages. A fixed Russian-language shell with inline styles wraps
 * either the deposit summary with a pay form or, once the deposit is paid, a receipt.
 * Caller-supplied strings pass through escape_html before they are inserted.
 */
#include "demo-server/payment_page.h"

namespace velk::demo {
namespace {

// `body` goes in unescaped, so whatever a caller puts in it must already be escaped.
std::string page(std::string_view body) {
  return "<!doctype html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Демо-оплата</title>"
         "<style>body{font-family:sans-serif;background:#14101f;color:#eee;display:flex;justify-content:"
         "center;"
         "padding-top:10vh}main{background:#221a36;padding:2em 3em;border-radius:12px;max-width:32em}"
         "button{background:#7b3cf0;color:#fff;border:0;border-radius:8px;padding:.7em 2em;font-size:1em;"
         "cursor:pointer}</style></head><body><main><h1>Демо-оплата</h1>" +
         std::string(body) + "</main></body></html>\n";
}

}  // namespace

// Replaces the five characters that have HTML meaning with entities. For example, `a<"b"` becomes
// `a&lt;&quot;b&quot;`. Both quote kinds are covered, so the result also fits inside quoted
// attributes.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string payment_page_html(const PaymentView& payment, const std::string& action_path) {
  // The amount is written with to_string, so only the two strings need escaping.
  std::string summary = "<p>Аккаунт: <b>" + escape_html(payment.username) + "</b></p><p>Сумма: <b>" +
                        std::to_string(payment.coins) +
                        " VELK COIN</b></p><p>Способ оплаты: " + escape_html(payment.gateway_name) + "</p>";
  // A paid deposit gets a receipt with no form, so this page offers no second submit.
  if (payment.paid) {
    return page(summary +
                "<p><b>Оплачено.</b> Баланс пополнен, вернитесь в лаунчер и обновите личный кабинет.</p>");
  }
  // action_path sits inside a double-quoted attribute, and escaping '"' keeps that attribute
  // closed.
  return page(summary +
              "<p>Это демонстрационная касса: настоящие деньги не списываются.</p>"
              "<form method=\"post\" action=\"" +
              escape_html(action_path) + "\"><button type=\"submit\">Оплатить</button></form>");
}

std::string unknown_payment_html() {
  return page("<p>Платёж не найден.</p>");
}

}  // namespace velk::demo
