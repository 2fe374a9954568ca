/*
 * Computes HMAC-SHA1 one-time codes from counters and from 30-second time steps, and converts
 * their secrets to and from Base32 text. base32_encode and base32_decode move a secret between raw
 * bytes and text. hotp_code turns a secret and a counter into a zero-padded decimal code.
 * totp_step maps a Unix time to its step, and totp_code passes that step to hotp_code.
 * totp_matching_step checks a six-digit code against the current step and the step on each side of
 * it.
 */
#include "demo-server/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace velk::demo {
namespace {

// A character's position in this string is its 5-bit value, so the encoder indexes the string and
// base32_value searches it.
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32_value(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  size_t at = kBase32Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base32_encode(std::string_view bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // Only the low pending bits matter, and there are at most 12 of them (4 left over plus 8 new).
    // Higher bits shifted past 32 are dropped and never read, because of the & 31 mask.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += kBase32Alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Leftover bits are padded on the right with zeros. For "f" (0x66 = 01100110), the first group
  // is 01100 = 'M', and the remaining 110 becomes 11000 = 'Y', giving "MY".
  if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 31];
  return out;
}

std::optional<std::string> base32_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    // Spaces anywhere are skipped, so secrets written in groups such as "gezd gnbv" decode the
    // same as without spaces.
    if (c == ' ') continue;
    int value = base32_value(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    // A byte is emitted as soon as eight bits are pending. At the end, fewer than eight remaining
    // bits are dropped as padding. So "MY" (10 bits) yields the single byte 0x66.
    if (bits >= 8) {
      out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

std::string hotp_code(std::string_view secret, uint64_t counter, int digits) {
  std::array<unsigned char, 8> message{};
  // Writes the counter big-endian, with the most significant byte at index 0, as the HMAC message.
  for (int i = 7; i >= 0; --i) {
    message[static_cast<size_t>(i)] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_size = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), message.data(), message.size(), mac.data(),
       &mac_size);
  // Dynamic truncation: four bytes from the offset named by the low nibble of the last byte.
  size_t offset = mac[mac_size - 1] & 0x0f;
  // Masking the top bit of the first byte keeps the 31-bit value the same, however the bytes are
  // read.
  uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                   (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                   (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);
  uint32_t modulus = 1;
  // The modulus is 10^digits; six digits give 1000000.
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(value % modulus);
  // Left-pads with zeros: a remainder of 42 with six digits becomes "000042".
  return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

int64_t totp_step(int64_t unix_seconds) {
  // Floor division, because C++ integer division truncates toward zero. For example, -1 gives (-1
  // - 29) / 30 = -1, 29 gives 0, and 30 gives 1.
  return unix_seconds >= 0 ? unix_seconds / kTotpStepSeconds
                           : (unix_seconds - kTotpStepSeconds + 1) / kTotpStepSeconds;
}

std::string totp_code(std::string_view secret, int64_t unix_seconds, int digits) {
  return hotp_code(secret, static_cast<uint64_t>(totp_step(unix_seconds)), digits);
}

std::optional<int64_t> totp_matching_step(std::string_view secret, std::string_view code,
                                          int64_t unix_seconds) {
  // Only strings of exactly six digits reach the comparison below, which reads expected.size()
  // bytes from code.
  if (code.size() != static_cast<size_t>(kTotpDigits)) return std::nullopt;
  for (char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t now_step = totp_step(unix_seconds);
  // The current step is tried first, then the one before, then the one after. Negative steps are
  // skipped rather than converted to the unsigned counter.
  for (int64_t step : {now_step, now_step - 1, now_step + 1}) {
    if (step < 0) continue;
    std::string expected = hotp_code(secret, static_cast<uint64_t>(step), kTotpDigits);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. Both sides are six bytes
    // because of the checks above.
    if (CRYPTO_memcmp(expected.data(), code.data(), expected.size()) == 0) return step;
  }
  return std::nullopt;
}

}  // namespace velk::demo
