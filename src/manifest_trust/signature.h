// The built-in trusted key set and the one signature check.
#pragma once

#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// The TrustedKeys document compiled into the program.
std::string_view embedded_trusted_keys();

// Success when `signature` (padded standard Base64) is a valid Ed25519
// signature of `message` by the first embedded key with equal keyId and algorithm.
// Every failure is ManifestSignature; an unreadable key set is Manifest.
Status verify_trusted_signature(std::string_view key_id, std::string_view algorithm, std::string_view message,
                                std::string_view signature);

}  // namespace velk
