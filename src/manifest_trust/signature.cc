#include "manifest_trust/signature.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "manifest_trust/base64.h"
#include "manifest_trust/ed25519.h"

namespace velk {
namespace {

constexpr std::string_view kEd25519 = "Ed25519";

struct TrustedKey {
  std::string keyId;
  std::string algorithm;
  std::string publicKeyRawBase64;
};

struct TrustedKeys {
  std::vector<TrustedKey> keys;
};

JsonRead<TrustedKey> read_trusted_key(const nlohmann::json& value) {
  static const JsonRecordLayout<TrustedKey> layout{
      "TrustedKey",
      {
          json_field("keyId", &TrustedKey::keyId, read_json_text),
          json_field("algorithm", &TrustedKey::algorithm, read_json_text),
          json_field("publicKeyRawBase64", &TrustedKey::publicKeyRawBase64, read_json_text),
      }};
  return read_json_record(value, layout);
}

JsonRead<TrustedKeys> read_trusted_keys(const nlohmann::json& value) {
  static const JsonRecordLayout<TrustedKeys> layout{
      "TrustedKeys", {json_field("keys", &TrustedKeys::keys, json_list_of(read_trusted_key))}};
  return read_json_record(value, layout);
}

Result<TrustedKeys> parse_trusted_keys(std::string_view document) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(document);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(LauncherError::manifest(e.what()));
  }
  auto keys = read_trusted_keys(value);
  if (!keys) return unexpected(LauncherError::manifest(std::move(keys).error()));
  return std::move(keys).value();
}

// The first key with equal keyId and algorithm: a later key with the same keyId is never tried.
const TrustedKey* select_key(const TrustedKeys& trusted, std::string_view key_id,
                             std::string_view algorithm) {
  for (const TrustedKey& key : trusted.keys)
    if (key.keyId == key_id && key.algorithm == algorithm) return &key;
  return nullptr;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

Status verify_ed25519_base64(std::string_view public_key, std::string_view message,
                             std::string_view signature) {
  const auto key_bytes = decode_base64_strict(public_key);
  if (!key_bytes || key_bytes->size() != kEd25519PublicKeySize)
    return unexpected(LauncherError::manifest_signature());
  const auto signature_bytes = decode_base64_strict(signature);
  if (!signature_bytes || signature_bytes->size() != kEd25519SignatureSize)
    return unexpected(LauncherError::manifest_signature());
  if (!verify_ed25519(*key_bytes, *signature_bytes, bytes_of(message)))
    return unexpected(LauncherError::manifest_signature());
  return {};
}

Status check_trusted_keys(std::string_view keys_document) {
  VELK_TRY_ASSIGN(trusted, parse_trusted_keys(keys_document));
  std::set<std::string> seen;
  for (const TrustedKey& key : trusted.keys) {
    const auto refuse = [&](const std::string& why) {
      return unexpected(LauncherError::manifest("key `" + key.keyId + "`: " + why));
    };
    if (key.keyId.empty()) return refuse("the keyId is empty");
    // Only the first key with a keyId is ever tried.
    if (!seen.insert(key.keyId).second) return refuse("an earlier key has the same keyId");
    if (key.algorithm != kEd25519) return refuse("the algorithm is not Ed25519");
    const auto bytes = decode_base64_strict(key.publicKeyRawBase64);
    if (!bytes || bytes->size() != kEd25519PublicKeySize)
      return refuse("publicKeyRawBase64 is not padded Base64 of 32 bytes");
  }
  return {};
}

Status verify_signature_with_keys(std::string_view keys_document, std::string_view key_id,
                                  std::string_view algorithm, std::string_view message,
                                  std::string_view signature) {
  VELK_TRY_ASSIGN(trusted, parse_trusted_keys(keys_document));
  if (algorithm != kEd25519) return unexpected(LauncherError::manifest_signature());
  const TrustedKey* key = select_key(trusted, key_id, algorithm);
  if (!key) return unexpected(LauncherError::manifest_signature());
  return verify_ed25519_base64(key->publicKeyRawBase64, message, signature);
}

Expected<TrustedKeyLookup, std::string> look_up_trusted_key(std::string_view keys_document,
                                                            std::string_view key_id) {
  const auto value = nlohmann::json::parse(keys_document, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return unexpected(std::string("not JSON"));
  VELK_TRY_ASSIGN(trusted, read_trusted_keys(value));
  TrustedKeyLookup lookup;
  for (const TrustedKey& key : trusted.keys) lookup.key_ids.push_back(key.keyId);
  if (const TrustedKey* key = select_key(trusted, key_id, kEd25519))
    lookup.public_key = key->publicKeyRawBase64;
  return lookup;
}

Status verify_trusted_signature(std::string_view key_id, std::string_view algorithm, std::string_view message,
                                std::string_view signature) {
  return verify_signature_with_keys(embedded_trusted_keys(), key_id, algorithm, message, signature);
}

}  // namespace velk
