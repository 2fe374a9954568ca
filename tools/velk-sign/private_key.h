// The Ed25519 private key a publisher signs with, kept in a PEM file.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"

namespace velk::sign_tool {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The key in `path`; an error text when the file does not read or the key is not Ed25519.
Expected<PrivateKey, std::string> load_private_key(const std::string& path);

// A fresh Ed25519 key.
Expected<PrivateKey, std::string> generate_private_key();

// Writes `key` as an unencrypted PKCS#8 PEM file that only its owner can read or
// write (mode 0600). Never replaces a file: an existing `path` is an error, and a
// file that could not be written completely is removed again.
Expected<void, std::string> write_new_private_key(const std::string& path, EVP_PKEY* key);

// The 64-byte Ed25519 signature of `message`.
Expected<std::vector<uint8_t>, std::string> sign_bytes(EVP_PKEY* key, std::span<const uint8_t> message);

// The 32 raw bytes of the key's public half.
Expected<std::vector<uint8_t>, std::string> raw_public_key(EVP_PKEY* key);

}  // namespace velk::sign_tool
