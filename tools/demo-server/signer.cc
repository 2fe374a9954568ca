#include "signer.h"

#include <cstdint>
#include <span>

#include "manifest_trust/base64.h"

namespace velk::demo {

Expected<Signer, std::string> Signer::load(const std::string& key_file, std::string key_id) {
  auto key = sign_tool::load_private_key(key_file);
  if (!key) return unexpected(key.error());
  return Signer(std::move(*key), std::move(key_id));
}

std::string Signer::sign_base64(std::string_view message) const {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  // A loaded Ed25519 key only fails to sign when OpenSSL runs out of memory.
  auto signature = sign_tool::sign_bytes(key_.get(), bytes);
  return signature ? encode_base64(*signature) : std::string();
}

}  // namespace velk::demo
