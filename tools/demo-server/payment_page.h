// The demo payment page that a deposit's payment address opens in the browser.
#pragma once

#include <string>

#include "demo-server/accounts.h"

namespace velk::demo {

// The page with the deposit and its "pay" button (a form that posts back to `action_path`),
// or the receipt once it is paid.
std::string payment_page_html(const PaymentView& payment, const std::string& action_path);

// The page for an unknown payment id.
std::string unknown_payment_html();

// `text` with the HTML special characters replaced by entities.
std::string escape_html(std::string_view text);

}  // namespace velk::demo
