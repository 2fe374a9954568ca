#include "testing/test_wire.h"

#include <charconv>
#include <cstdio>

#include "manifest_trust/error.h"

namespace velk::testing {
namespace {

bool parse_number(std::string_view text, std::size_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

RangeAnswer answer_range(std::string_view header, std::size_t size, ByteRange& range) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return RangeAnswer::Whole;
  std::string_view positions = header.substr(kUnit.size());
  size_t dash = positions.find('-');
  if (dash == std::string_view::npos || positions.find(',') != std::string_view::npos) return RangeAnswer::Whole;
  std::string_view first_text = positions.substr(0, dash);
  std::string_view last_text = positions.substr(dash + 1);
  std::size_t first = 0;
  std::size_t last = 0;
  if (first_text.empty()) {
    // "bytes=-N": the last N bytes.
    if (!parse_number(last_text, last)) return RangeAnswer::Whole;
    if (last == 0 || size == 0) return RangeAnswer::Unsatisfiable;
    range = {last >= size ? 0 : size - last, size - 1};
    return RangeAnswer::Partial;
  }
  if (!parse_number(first_text, first)) return RangeAnswer::Whole;
  if (last_text.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!parse_number(last_text, last) || last < first) {
    return RangeAnswer::Whole;
  }
  if (first >= size) return RangeAnswer::Unsatisfiable;
  range = {first, last >= size ? size - 1 : last};
  return RangeAnswer::Partial;
}

std::string response_head(int status, const HeaderList& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + http_reason_phrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

}  // namespace velk::testing
