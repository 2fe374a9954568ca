/*
 * Hashes bytes with an OpenSSL digest and writes the result as lower-case hex, two characters per
 * byte, high half first, so SHA-1 gives 40 characters and SHA-256 gives 64.
 */
#include "digests.h"

#include <openssl/evp.h>

namespace velk::demo {
namespace {

std::string hex_digest(const EVP_MD* kind, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // For the byte 0xa5 the high half 10 gives 'a' and the low half 5 gives '5'.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  return hex_digest(EVP_sha1(), bytes);
}
std::string sha256_hex(std::string_view bytes) {
  return hex_digest(EVP_sha256(), bytes);
}

}  // namespace velk::demo
