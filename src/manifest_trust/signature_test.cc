/*
 * Tests the trust checks in signature.h against the development key. Signatures made with the
 * development key file must verify only with the exact keyId, the exact algorithm and strict
 * padded Base64. The first key whose keyId and algorithm match must decide alone.
 * check_trusted_keys must refuse key sets that could never verify, and a key set that cannot be
 * read must give a Manifest error, not ManifestSignature. The fixture skips every test when the
 * build has no development key file.
 */
#include "manifest_trust/signature.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "manifest_trust/base64.h"
#include "testing/dev_signer.h"

namespace velk {
namespace {

// Compared byte for byte by the code under test, so the near-miss cases below derive their wrong
// ids from this exact text.
constexpr std::string_view kDevKeyId = "velk-dev-key";
// RFC 8032 TEST 1 public key: a valid key that did not make the signatures here.
const std::vector<uint8_t> kOtherKey = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                        0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                        0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
// L = 2^252 + 27742317777372353535851937790883648493, little-endian.
const uint8_t kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                 0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty VELK_DEV_KEY_FILE means no development key pair exists, so nothing can be signed.
    // Otherwise the first embedded key is taken as the development public key; the positive cases
    // depend on that key coming first.
    if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "this build embeds no development key";
    dev_public_key_ =
        nlohmann::json::parse(embedded_trusted_keys())["keys"][0]["publicKeyRawBase64"].get<std::string>();
  }

  // Signs with the private key file, so only keys whose public half matches dev_public_key_ verify
  // these signatures.
  static std::vector<uint8_t> sign(std::string_view message) {
    return velk::testing::ed25519_sign(VELK_DEV_KEY_FILE, message);
  }

  // A key set with the given entries, each {keyId, algorithm, publicKeyRawBase64}.
  static std::string key_set(const std::vector<std::array<std::string, 3>>& entries) {
    // The dump is compact JSON of the form {"keys":[{...},...]}, in the shape that
    // verify_signature_with_keys and check_trusted_keys read.
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [id, algorithm, key] : entries)
      keys.push_back({{"keyId", id}, {"algorithm", algorithm}, {"publicKeyRawBase64", key}});
    return nlohmann::json{{"keys", keys}}.dump();
  }

  std::string dev_public_key_;
};

// ASSERT_FALSE returns only from this helper, so a case that wrongly succeeds is reported with its
// label and the loop goes on.
void expect_signature_error(const Status& status, const std::string& what) {
  ASSERT_FALSE(status) << what;
  EXPECT_EQ(status.error(), LauncherError::manifest_signature()) << what;
}

TEST_F(SignatureTest, BuiltInDevKeyVerifiesItsSignature) {
  const std::string message = R"({"profileId":"main"})";
  const std::string signature = encode_base64(sign(message));
  // 64 signature bytes are 21 full groups of 3 plus 1 byte, so Base64 gives 22 groups of 4, which
  // is 88 characters ending in "==".
  ASSERT_EQ(signature.size(), 88u);
  EXPECT_TRUE(verify_trusted_signature(kDevKeyId, "Ed25519", message, signature));
  // An empty message is still signed and verified, so an empty payload is not refused by itself.
  EXPECT_TRUE(verify_trusted_signature(kDevKeyId, "Ed25519", "", encode_base64(sign(""))));
}

TEST_F(SignatureTest, NearMissesFail) {
  // A message whose signature text holds "+" or "/", so the URL-safe form differs.
  std::string message;
  std::vector<uint8_t> raw;
  std::string signature;
  // Ed25519 signing is deterministic, so the same message number is reached on every run. The loop
  // ends at the first signature whose Base64 holds a '+' or '/', which the URL-safe case needs in
  // order to differ.
  for (int i = 0; signature.find_first_of("+/") == std::string::npos; ++i) {
    message = "launcher manifest " + std::to_string(i);
    raw = sign(message);
    signature = encode_base64(raw);
  }
  ASSERT_TRUE(verify_trusted_signature(kDevKeyId, "Ed25519", message, signature));

  std::string url_safe = signature;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string with_line_end = signature;
  // Position 44 is inside the 88-character text, so the line end splits the Base64 rather than
  // trailing it.
  with_line_end.insert(44, "\n");
  std::string changed_message = message;
  // Flips the low bit of the 'n' in "launcher", making it 'o', so the message differs by exactly
  // one bit.
  changed_message[3] ^= 0x01;
  auto short_raw = raw;
  // 63 bytes encode to 84 characters, a length the parser can reject outright.
  short_raw.pop_back();
  auto long_raw = raw;
  // 65 bytes encode to 88 characters with "==", the same length as a real signature, so only the
  // decoded byte count can refuse this one.
  long_raw.push_back(0);
  // S + L: the same residue, so only the S < L rule refuses it.
  auto s_plus_l = raw;
  // Adds L to the S half (bytes 32 to 63) as little-endian numbers with a byte carry. A valid S is
  // below L, which is about 2^252, so S + L fits in 256 bits and the final carry is zero.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    carry += s_plus_l[32 + i] + kGroupOrder[i];
    s_plus_l[32 + i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  ASSERT_EQ(carry, 0u);

  struct Case {
    const char* what;
    std::string key_id, algorithm, message, signature;
  };
  const Case cases[] = {
      {"lower-case algorithm", std::string(kDevKeyId), "ed25519", message, signature},
      {"keyId in another case", "Velk-dev-key", "Ed25519", message, signature},
      {"keyId with a trailing space", "velk-dev-key ", "Ed25519", message, signature},
      {"unknown keyId", "velk-prod-key", "Ed25519", message, signature},
      {"signature without padding", std::string(kDevKeyId), "Ed25519", message, signature.substr(0, 86)},
      {"line end inside the signature", std::string(kDevKeyId), "Ed25519", message, with_line_end},
      {"URL-safe alphabet", std::string(kDevKeyId), "Ed25519", message, url_safe},
      {"one message byte changed", std::string(kDevKeyId), "Ed25519", changed_message, signature},
      {"63 signature bytes", std::string(kDevKeyId), "Ed25519", message, encode_base64(short_raw)},
      {"65 signature bytes", std::string(kDevKeyId), "Ed25519", message, encode_base64(long_raw)},
      {"S + L", std::string(kDevKeyId), "Ed25519", message, encode_base64(s_plus_l)},
  };
  // Every near miss must fail as ManifestSignature, not as Manifest: none of them makes the key
  // set unreadable.
  for (const Case& c : cases) {
    expect_signature_error(verify_trusted_signature(c.key_id, c.algorithm, c.message, c.signature), c.what);
  }
}

// Each key entry is matched on keyId and algorithm only. A matching entry that cannot verify is
// not skipped in favour of a later valid one.
TEST_F(SignatureTest, FirstMatchingKeyDecides) {
  const std::string message = "payload";
  const std::string signature = encode_base64(sign(message));
  const std::string other = encode_base64(kOtherKey);
  const std::string id(kDevKeyId);

  // Keys that do not match are passed over, whatever they hold.
  EXPECT_TRUE(verify_signature_with_keys(
      key_set({{"other", "Ed25519", "not base64"}, {id, "ed25519", "x"}, {id, "Ed25519", dev_public_key_}}),
      id, "Ed25519", message, signature));

  struct Case {
    const char* what;
    std::string keys;
    std::string algorithm;
  };
  // In each case the first matching entry is bad, or no entry matches "Ed25519". The valid
  // development key that comes later is never tried, and an algorithm other than "Ed25519" fails
  // even when both sides agree.
  const Case cases[] = {
      {"an earlier key with the same keyId",
       key_set({{id, "Ed25519", other}, {id, "Ed25519", dev_public_key_}}), "Ed25519"},
      {"an earlier key that is not Base64",
       key_set({{id, "Ed25519", dev_public_key_ + " "}, {id, "Ed25519", dev_public_key_}}), "Ed25519"},
      {"an earlier key of 31 bytes",
       key_set(
           {{id, "Ed25519", encode_base64(std::vector<uint8_t>(31, 1))}, {id, "Ed25519", dev_public_key_}}),
       "Ed25519"},
      {"only a lower-case algorithm entry", key_set({{id, "ed25519", dev_public_key_}}), "Ed25519"},
      {"lower-case algorithm on both sides", key_set({{id, "ed25519", dev_public_key_}}), "ed25519"},
      {"another algorithm on both sides", key_set({{id, "Ed448", dev_public_key_}}), "Ed448"},
      {"no keys", R"({"keys": [], "comment": "unknown members are ignored"})", "Ed25519"},
  };
  // A bad selected key is a signature failure here, while check_trusted_keys reports the same sets
  // as Manifest errors.
  for (const Case& c : cases) {
    expect_signature_error(verify_signature_with_keys(c.keys, id, c.algorithm, message, signature), c.what);
  }
}

// A release build's key set is checked as the launcher will read it, and for keys that
// could never verify anything.
TEST_F(SignatureTest, CheckTrustedKeysRefusesKeysThatCanNeverVerify) {
  const std::string other = encode_base64(kOtherKey);
  // The embedded set must pass the same check that release builds apply to their key set.
  EXPECT_TRUE(check_trusted_keys(embedded_trusted_keys()));
  EXPECT_TRUE(check_trusted_keys(key_set({{"a", "Ed25519", other}, {"b", "Ed25519", dev_public_key_}})));
  // The first case shows the reader's message passing through unchanged. The others name the
  // offending key in backticks, even when its keyId is empty.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing field `keys`"},
      {key_set({{"a", "Ed25519", other}, {"a", "Ed25519", dev_public_key_}}),
       "key `a`: an earlier key has the same keyId"},
      {key_set({{"", "Ed25519", other}}), "key ``: the keyId is empty"},
      {key_set({{"a", "ed25519", other}}), "key `a`: the algorithm is not Ed25519"},
      {key_set({{"a", "Ed25519", other.substr(0, 43)}}),
       "key `a`: publicKeyRawBase64 is not padded Base64 of 32 bytes"},
      {key_set({{"a", "Ed25519", encode_base64(std::vector<uint8_t>(31, 1))}}),
       "key `a`: publicKeyRawBase64 is not padded Base64 of 32 bytes"},
  };
  // The whole LauncherError is compared, so the message text must match exactly.
  for (const auto& [document, expected] : cases) {
    const Status status = check_trusted_keys(document);
    ASSERT_FALSE(status) << document;
    EXPECT_EQ(status.error(), LauncherError::manifest(expected)) << document;
  }
}

TEST_F(SignatureTest, UnreadableKeySetIsManifestError) {
  const std::string message = "payload";
  const std::string signature = encode_base64(sign(message));
  // In the last case a valid matching key comes first, yet a later null entry still fails, because
  // the whole document is read before any key is chosen.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing field `keys`"},
      {R"({"keys": 5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"keys": [{"keyId": "velk-dev-key", "algorithm": "Ed25519"}]})",
       "missing field `publicKeyRawBase64`"},
      {R"({"keys": [{"keyId": 1, "algorithm": "Ed25519", "publicKeyRawBase64": ""}]})",
       "invalid type: integer `1`, expected a string"},
      // The whole document is read before any key is chosen.
      {R"({"keys": [{"keyId": "velk-dev-key", "algorithm": "Ed25519", "publicKeyRawBase64": ")" +
           dev_public_key_ + R"("}, null]})",
       "invalid type: null, expected struct TrustedKey"},
  };
  for (const auto& [document, expected] : cases) {
    const Status status = verify_signature_with_keys(document, kDevKeyId, "Ed25519", message, signature);
    ASSERT_FALSE(status) << document;
    EXPECT_EQ(status.error(), LauncherError::manifest(expected)) << document;
  }
  // For text that is not JSON only the kind is checked, not the message.
  const Status not_json =
      verify_signature_with_keys("{\"keys\": [", kDevKeyId, "Ed25519", message, signature);
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind, ErrorKind::Manifest);
}

}  // namespace
}  // namespace velk
