// Time-based one-time codes (RFC 6238 over RFC 4226, HMAC-SHA1) and the Base32 form of their secrets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::demo {

inline constexpr int64_t kTotpStepSeconds = 30;
inline constexpr int kTotpDigits = 6;

// RFC 4648 Base32, upper case, without padding (the form authenticator apps expect).
std::string base32_encode(std::string_view bytes);
// Accepts upper or lower case, ignores spaces and trailing '='; nullopt for any other character.
std::optional<std::string> base32_decode(std::string_view text);

// The HOTP value of `counter` as `digits` decimal digits, zero-padded.
std::string hotp_code(std::string_view secret, uint64_t counter, int digits);

// The time step that contains `unix_seconds`.
int64_t totp_step(int64_t unix_seconds);

// The code for `unix_seconds`.
std::string totp_code(std::string_view secret, int64_t unix_seconds, int digits = kTotpDigits);

// The step whose code equals `code`, looking one step either side of now for clock drift;
// nullopt when none does or the code is not six digits.
std::optional<int64_t> totp_matching_step(std::string_view secret, std::string_view code,
                                          int64_t unix_seconds);

}  // namespace velk::demo
