// Whether the launchers that trust a key set accept what a private key signs under a key id.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "base/expected.h"
#include "manifest_trust/signature.h"

namespace velk::sign_tool {

struct SigningKey {
  EVP_PKEY* key;
  std::string key_file;  // where the key came from, for the messages
  std::string key_id;
};

// The key set in `keys_document` (a TrustedKeys document) as it concerns `key_id`; otherwise
// "<source> is not a trusted-keys document: <why>" in plain words, never the document's bytes.
Expected<TrustedKeyLookup, std::string> read_key_set(std::string_view keys_document,
                                                     const std::string& source, const std::string& key_id);

// Success when `keys` (read for `signer.key_id`) selects a key as the launcher does and that key
// is the public half of `signer.key`. Otherwise an error text that names the key id and `holder`
// (what holds the key set: "the trusted-keys document x.json"), followed by `consequence` (what
// a launcher with that key set would then do).
Expected<void, std::string> check_signing_key(const TrustedKeyLookup& keys, const std::string& holder,
                                              const SigningKey& signer, const std::string& consequence);

}  // namespace velk::sign_tool
