#include "app/diagnostics.h"

#include <fmt/format.h>

#include "logging/log.h"

namespace velk {
namespace {

bool is_token_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// min_length to max_length bytes, each a token byte: the line stays short, on one line, unforged.
bool is_token(std::string_view text, size_t min_length, size_t max_length) {
  if (text.size() < min_length || text.size() > max_length) return false;
  for (char c : text)
    if (!is_token_byte(c)) return false;
  return true;
}

}  // namespace

Status record_diagnostic_event(std::string_view code, std::string_view operation, std::string_view outcome,
                               std::optional<uint64_t> elapsed_ms, std::optional<uint16_t> status) {
  const bool valid = is_token(code, 3, 32) && code.starts_with("VL-") && is_token(operation, 1, 48) &&
                     is_token(outcome, 1, 32);
  if (!valid) return unexpected(LauncherError::manifest("Некорректное событие диагностики"));
  log::info(log::kTargetLib,
            fmt::format("[{}] source=webview operation={} outcome={} elapsed_ms={} status={}", code,
                        operation, outcome, elapsed_ms.value_or(0), status.value_or(0)));
  return {};
}

}  // namespace velk
