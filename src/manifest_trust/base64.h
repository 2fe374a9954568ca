// Padded standard Base64, read strictly: one text per byte string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The bytes of `text`, or nullopt unless it is canonical padded standard Base64:
// alphabet A-Z a-z 0-9 + /, length a multiple of 4, "=" only to complete the last
// group, unused bits zero. No whitespace is skipped. "" decodes to no bytes.
std::optional<std::vector<uint8_t>> decode_base64_strict(std::string_view text);

// Padded standard Base64 of `bytes`.
std::string encode_base64(std::span<const uint8_t> bytes);

}  // namespace velk
