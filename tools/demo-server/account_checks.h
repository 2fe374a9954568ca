// Reading and checking the members of the demo API's request bodies.
#pragma once

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velk::demo {

// The member as text, nullopt when absent or of another type.
std::optional<std::string> text_member(const nlohmann::json& body, const char* name);

// A login name of 3 to 16 Latin letters, digits and underscores.
bool is_valid_username(std::string_view name);
// A plain address check: one '@', a local part, a dotted domain, no spaces, at most 254 bytes.
bool is_valid_email(std::string_view email);
// 12 to 128 characters (counted as UTF-8 code points).
bool is_valid_new_password(std::string_view password);

std::string lower_ascii(std::string_view text);

// The entry of `key` while its `expires_at` is after `now`; an expired one is dropped.
template <class Map>
typename Map::mapped_type* live_entry(Map& entries, const typename Map::key_type& key, int64_t now) {
  auto it = entries.find(key);
  if (it == entries.end()) return nullptr;
  if (it->second.expires_at <= now) {
    entries.erase(it);
    return nullptr;
  }
  return &it->second;
}

// "2026-12-15T22:20:40Z"
std::string format_utc(int64_t unix_seconds);

}  // namespace velk::demo
