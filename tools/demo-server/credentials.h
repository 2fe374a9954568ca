// Random tokens, identifiers and salted password hashes for the demo accounts.
#pragma once

#include <string>
#include <string_view>

namespace velk::demo {

// `count` random bytes from the system's generator.
std::string random_bytes(size_t count);

// `bytes` random bytes from the system's generator as lower-case hex (2 × bytes characters).
std::string random_hex(size_t bytes);

// A random version 4 UUID, lower case with hyphens.
std::string random_uuid();

// A UUID (version 4 layout) derived from `name`, the same on every start.
std::string stable_uuid(std::string_view name);

// True for the 8-4-4-4-12 hex form of a UUID, either case.
bool looks_like_uuid(std::string_view text);

struct PasswordHash {
  std::string salt;
  std::string digest;
};

// PBKDF2-HMAC-SHA256 with a fresh random salt.
PasswordHash hash_password(std::string_view password);
// Compares in constant time.
bool password_matches(const PasswordHash& hash, std::string_view password);

// Compares two texts in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace velk::demo
