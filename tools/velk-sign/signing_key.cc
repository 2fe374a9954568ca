/*
 * Checks whether a private key is the one a trusted-keys document lists under a key id.
 * read_key_set looks the id up and prefixes any parse error with the document's source.
 * check_signing_key then compares the Base64 of the private key's raw public half with the
 * looked-up text. Its errors name the holder and end with the caller's consequence.
 */
#include "signing_key.h"

#include "manifest_trust/base64.h"
#include "private_key.h"

namespace velk::sign_tool {
namespace {

// {"a", "b"} gives "its key ids: a, b", and an empty list gives "it has none", to fill the
// parenthesis in check_signing_key's message.
std::string listed_ids(const std::vector<std::string>& ids) {
  if (ids.empty()) return "it has none";
  std::string text = "its key ids: ";
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + ids[i];
  return text;
}

}  // namespace

Expected<TrustedKeyLookup, std::string> read_key_set(std::string_view keys_document,
                                                     const std::string& source, const std::string& key_id) {
  auto lookup = look_up_trusted_key(keys_document, key_id);
  if (!lookup)
    return unexpected(source + " is not a trusted-keys document: " + lookup.error() +
                      " (velk-sign trusted-keys writes one)");
  return std::move(lookup).value();
}

Expected<void, std::string> check_signing_key(const TrustedKeyLookup& keys, const std::string& holder,
                                              const SigningKey& signer, const std::string& consequence) {
  // No public key in the lookup means no key has this id; listing the ids makes a typo easy to
  // spot.
  if (!keys.public_key)
    return unexpected(holder + " trusts no key with the key id \"" + signer.key_id + "\" (" +
                      listed_ids(keys.key_ids) + "); " + consequence);
  auto public_key = raw_public_key(signer.key);
  if (!public_key) return unexpected(public_key.error());
  // Padded Base64 is canonical: equal texts are equal keys.
  if (encode_base64(*public_key) != *keys.public_key)
    return unexpected("the private key " + signer.key_file + " is not the key " + holder +
                      " trusts under the key id \"" + signer.key_id + "\"; " + consequence);
  return {};
}

}  // namespace velk::sign_tool
