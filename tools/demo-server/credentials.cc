/*
 * Makes random tokens, UUIDs and salted password digests with OpenSSL. random_bytes feeds
 * random_hex, which supplies the salt for hash_password. password_matches derives the digest again
 * from the stored salt and compares it through same_secret. Both UUID functions pass 16 bytes
 * through uuid_from. A failing random generator aborts the process.
 */
#include "demo-server/credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <cstdlib>

namespace velk::demo {
namespace {

// PasswordHash stores no iteration count, so changing this makes every existing digest stop
// matching.
constexpr int kPbkdf2Iterations = 20000;
// The SHA-256 output size; pbkdf2 returns these as raw bytes, not hex.
constexpr size_t kDigestBytes = 32;

std::string to_hex(const unsigned char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, so the byte 0xa5 becomes "a5".
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string uuid_from(std::array<unsigned char, 16> bytes) {
  // Forces the version nibble to 4 and, on the next line, the variant bits to binary 10, whether
  // the bytes are random or hashed.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string hex = to_hex(bytes.data(), bytes.size());
  // 32 hex characters split 8-4-4-4-12 plus four hyphens make 36, the form looks_like_uuid
  // expects.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// The salt's text is used as the salt bytes as it stands; callers pass the 32-character hex salt
// from hash_password.
std::string pbkdf2(std::string_view password, std::string_view salt) {
  std::array<unsigned char, kDigestBytes> digest{};
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    kPbkdf2Iterations, EVP_sha256(), static_cast<int>(digest.size()), digest.data());
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::string random_bytes(size_t count) {
  std::string buffer(count, '\0');
  // Without entropy the server cannot hand out tokens at all; stop rather than issue guessable ones.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(buffer.data()), static_cast<int>(count)) != 1) std::abort();
  return buffer;
}

std::string random_hex(size_t bytes) {
  std::string buffer = random_bytes(bytes);
  return to_hex(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size());
}

std::string random_uuid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return uuid_from(bytes);
}

std::string stable_uuid(std::string_view name) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // The fixed prefix keeps these hashes apart from other uses of the same name; the first 16 of
  // the 32 digest bytes become the UUID.
  std::string input = "velk-demo-account:" + std::string(name);
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::array<unsigned char, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  return uuid_from(bytes);
}

bool looks_like_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Positions 8, 13, 18 and 23 must be hyphens, and every other position a hex digit, upper or
    // lower case.
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place != (c == '-')) return false;
    if (!hyphen_place && !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

PasswordHash hash_password(std::string_view password) {
  PasswordHash hash;
  // 16 random bytes become 32 hex characters, and that text is stored and used as the salt.
  hash.salt = random_hex(16);
  hash.digest = pbkdf2(password, hash.salt);
  return hash;
}

bool password_matches(const PasswordHash& hash, std::string_view password) {
  return same_secret(pbkdf2(password, hash.salt), hash.digest);
}

bool same_secret(std::string_view a, std::string_view b) {
  // Unequal lengths return false at once; equal lengths are compared without stopping at the first
  // difference.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velk::demo
