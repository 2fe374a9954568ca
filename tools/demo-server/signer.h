// Signs what the demo publishes with the build's development key, exactly as the
// developer signing tool does, so the launcher's own checks accept it.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "velk-sign/private_key.h"

namespace velk::demo {

class Signer {
 public:
  // The PEM Ed25519 key at `key_file`, published under `key_id`.
  static Expected<Signer, std::string> load(const std::string& key_file, std::string key_id);

  // Standard Base64 of the Ed25519 signature of `message`.
  std::string sign_base64(std::string_view message) const;
  const std::string& key_id() const { return key_id_; }

 private:
  Signer(sign_tool::PrivateKey key, std::string key_id) : key_(std::move(key)), key_id_(std::move(key_id)) {}
  sign_tool::PrivateKey key_;
  std::string key_id_;
};

}  // namespace velk::demo
