/*
 * Checks uploaded skin pictures in three separate steps: strict Base64 decoding of the upload
 * text, reading width and height from the PNG header alone, and testing that size against the skin
 * layouts. No pixels are decoded and no chunk checksum is checked.
 */
#include "demo-server/png_upload.h"

namespace velk::demo {
namespace {

// Maps a character of the standard alphabet to its 6-bit value and anything else, including '-'
// and '_', to -1.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Reads a big-endian 32-bit value; the caller must guarantee four bytes starting at `at`.
uint32_t read_be32(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Counts one or two trailing '=' characters: "Zg==" gives 2, and "Zm8=" gives 1.
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      int value = 0;
      if (c == '=') {
        // '=' adds zero bits and is allowed only in the last group's final `padding` positions.
        // For "Zg=a", padding is 1, so '=' at j=2 is below 3 and is rejected.
        if (!last || j < 4 - padding) return std::nullopt;
      } else {
        value = base64_value(c);
        if (value < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    out += static_cast<char>((group >> 16) & 0xff);
    // Each padding character drops one byte from the last group, so "Zg==" yields one byte and
    // "Zm8=" yields two.
    if (!last || padding < 2) out += static_cast<char>((group >> 8) & 0xff);
    if (!last || padding < 1) out += static_cast<char>(group & 0xff);
  }
  return out;
}

std::optional<PngSize> png_size(std::string_view bytes) {
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (bytes.size() < 8 + 8 + 13 || bytes.substr(0, 8) != kSignature) return std::nullopt;
  if (read_be32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  PngSize size{read_be32(bytes, 16), read_be32(bytes, 20)};
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

bool is_skin_shape(PngSize size) {
  // For example, 1024x512 passes (1024 % 64 == 0 and 512*2 == 1024); 32x32 fails because 32 is not
  // a multiple of 64.
  return size.width % 64 == 0 && (size.height == size.width || size.height * 2 == size.width);
}

}  // namespace velk::demo
