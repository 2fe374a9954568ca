// The Ed25519 private key a developer signs with, read from a PEM file.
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

// The 64-byte Ed25519 signature of `message`.
Expected<std::vector<uint8_t>, std::string> sign_bytes(EVP_PKEY* key, std::span<const uint8_t> message);

// The 32 raw bytes of the key's public half.
Expected<std::vector<uint8_t>, std::string> raw_public_key(EVP_PKEY* key);

}  // namespace velk::sign_tool
