// Checks of the PNG pictures that players upload as skins and capes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::demo {

inline constexpr size_t kMaxUploadBytes = 2 * 1024 * 1024;

// Strict standard Base64 (RFC 4648 alphabet, '=' padding only at the end); nullopt otherwise.
std::optional<std::string> decode_base64(std::string_view text);

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The picture's size when `bytes` start with the PNG signature and an IHDR chunk; nullopt otherwise.
std::optional<PngSize> png_size(std::string_view bytes);

// A skin texture: 64 pixels wide or a multiple of it, as tall as wide or half as tall (the old layout).
bool is_skin_shape(PngSize size);

}  // namespace velk::demo
