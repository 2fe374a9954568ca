/*
 * Holds the shared checks for request-body members: reading a text member, validating usernames,
 * emails and new passwords, ASCII lowercasing and UTC timestamp formatting. Each function is
 * independent and keeps no state.
 */
#include "demo-server/account_checks.h"

#include <cctype>

namespace velk::demo {

std::optional<std::string> text_member(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_valid_username(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool is_valid_email(std::string_view email) {
  if (email.empty() || email.size() > 254) return false;
  size_t at = email.find('@');
  // The local part must be 1 to 64 bytes and there must be exactly one '@'.
  if (at == std::string_view::npos || at == 0 || at > 64 ||
      email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (char c : email) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  std::string_view domain = email.substr(at + 1);
  size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot > 0 && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos;
}

bool is_valid_new_password(std::string_view password) {
  size_t characters = 0;
  for (char c : password) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted, so "é" (0xC3 0xA9)
    // adds one character, not two.
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++characters;
  }
  return characters >= 12 && characters <= 128;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string format_utc(int64_t unix_seconds) {
  std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char buffer[32];
  // The format yields 20 characters, which fits the 32-byte buffer with its terminator.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

}  // namespace velk::demo
