// The built-in trusted key set and the one signature check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest_trust/error.h"

namespace velk {

// The TrustedKeys document compiled into the program.
std::string_view embedded_trusted_keys();

// The keyId of the development key, whose key pair each development build makes in its build
// folder (VELK_DEV_KEY_ID in cmake/CheckTrustedKeys.cmake is the same id). A build that
// trusts it is not for players.
inline constexpr std::string_view kDevelopmentKeyId = "velk-dev-key";

// Success when `signature` (padded standard Base64) is a valid Ed25519
// signature of `message` by the first embedded key with equal keyId and algorithm.
// Every failure is ManifestSignature; an unreadable key set is Manifest.
Status verify_trusted_signature(std::string_view key_id, std::string_view algorithm, std::string_view message,
                                std::string_view signature);

// verify_trusted_signature over the TrustedKeys document `keys_document` instead
// of the embedded one: the first key whose keyId and algorithm equal the given
// ones byte for byte, the algorithm being "Ed25519", is the only one tried.
Status verify_signature_with_keys(std::string_view keys_document, std::string_view key_id,
                                  std::string_view algorithm, std::string_view message,
                                  std::string_view signature);

// Success when `keys_document` reads as TrustedKeys, as the launcher reads the
// embedded set, and every key in it can verify: a non-empty keyId not used by an
// earlier key, the algorithm "Ed25519" and strict padded Base64 of 32 bytes. A
// reader failure is Manifest with the reader's message; a key that could never
// verify is Manifest naming the key.
Status check_trusted_keys(std::string_view keys_document);

// What a signer needs to know of `keys_document` before it signs for it: the keyIds in
// document order, and the publicKeyRawBase64 of the key that verify_signature_with_keys
// selects for `key_id` with "Ed25519" (nullopt when it selects none). When the launcher
// could not read the document, a plain text for the publisher: "not JSON" (never the
// parser's text, which quotes the bytes), or the reader's message.
struct TrustedKeyLookup {
  std::vector<std::string> key_ids;
  std::optional<std::string> public_key;
};
Expected<TrustedKeyLookup, std::string> look_up_trusted_key(std::string_view keys_document,
                                                            std::string_view key_id);

// The check once a key is chosen: `public_key` and `signature` are strict padded
// Base64 of 32 and 64 bytes and the signature verifies; else ManifestSignature.
Status verify_ed25519_base64(std::string_view public_key, std::string_view message,
                             std::string_view signature);

}  // namespace velk
