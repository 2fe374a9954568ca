#include "manifest_trust/ed25519.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace velk {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

using Key = std::array<uint8_t, kEd25519PublicKeySize>;

// y = 1 + 31 zero bytes.
constexpr Key kY1 = {1};

// A 255-bit little-endian value 2^255 - 19 + delta, for small |delta|.
constexpr Key near_p(int low_byte) {
  Key key{};
  key.fill(0xff);
  key[0] = static_cast<uint8_t>(low_byte);
  key[31] = 0x7f;
  return key;
}

// The only encodings whose x is 0: y = 1, y = p - 1 and the non-canonical y = p + 1
// (y = 2p - 1 does not fit in 255 bits).
constexpr std::array<Key, 3> kZeroXEncodings = {kY1, near_p(0xec), near_p(0xee)};

// OpenSSL takes x = 0 with the sign bit set as the point (0, y); there is no such
// point with a negative x, so those keys are refused here before OpenSSL sees them.
bool is_zero_x_with_sign_bit(std::span<const uint8_t> public_key) {
  if ((public_key[31] & 0x80) == 0) return false;
  Key y;
  std::copy(public_key.begin(), public_key.end(), y.begin());
  y[31] &= 0x7f;
  return std::find(kZeroXEncodings.begin(), kZeroXEncodings.end(), y) != kZeroXEncodings.end();
}

}  // namespace

bool verify_ed25519(std::span<const uint8_t> public_key, std::span<const uint8_t> signature,
                    std::span<const uint8_t> message) {
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  if (is_zero_x_with_sign_bit(public_key)) return false;

  // OpenSSL does the rest as stated: point decoding (y mod p), S < L, and the
  // cofactorless byte comparison with R.
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  static const uint8_t kNoBytes = 0;  // an empty span may carry a null pointer
  const uint8_t* data = message.empty() ? &kNoBytes : message.data();
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

}  // namespace velk
