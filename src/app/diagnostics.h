// The page's diagnostic events, recorded in the diagnostic log.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

/// Logs one Info record for an event the page reports:
/// "[<code>] source=webview operation=<operation> outcome=<outcome> elapsed_ms=<n> status=<n>",
/// absent numbers written as 0. `code` is 3 to 32 bytes starting "VL-", `operation` 1 to 48 and
/// `outcome` 1 to 32 bytes; all of A-Z a-z 0-9 '_' '-'. Anything else is
/// Manifest("Некорректное событие диагностики") and nothing is logged.
Status record_diagnostic_event(std::string_view code, std::string_view operation, std::string_view outcome,
                               std::optional<uint64_t> elapsed_ms, std::optional<uint16_t> status);

}  // namespace velk
