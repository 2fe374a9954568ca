// Whether the launchers that trust a key set accept what a private key signs under a key id.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "base/expected.h"

namespace velk::sign_tool {

struct SigningKey {
  EVP_PKEY* key;
  std::string key_file;  // where the key came from, for the messages
  std::string key_id;
};

// Success when `keys_document` (a TrustedKeys document) selects a key for `signer.key_id` as the
// launcher does and that key is the public half of `signer.key`. Otherwise an error text that
// names the key id and `holder` (what holds the key set: "the trusted-keys document x.json"),
// followed by `consequence` (what a launcher with that key set would then do).
Expected<void, std::string> check_signing_key(std::string_view keys_document, const std::string& holder,
                                              const SigningKey& signer, const std::string& consequence);

}  // namespace velk::sign_tool
