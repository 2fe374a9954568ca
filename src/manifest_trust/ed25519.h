// Ed25519 signature verification, cofactorless, with the key-decoding rule this
// launcher trusts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velk {

inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// True when `signature` (R || S) is valid for `message` under `public_key`:
// the key decodes to a curve point (y taken mod p; x = 0 with the sign bit set
// has no point), S < L, and the encoding of [S]B - [k]A equals R byte for byte,
// k = SHA-512(R || public_key || message) mod L. False for wrong sizes.
bool verify_ed25519(std::span<const uint8_t> public_key, std::span<const uint8_t> signature,
                    std::span<const uint8_t> message);

}  // namespace velk
