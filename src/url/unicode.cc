#include "url/unicode.h"

#include <unictype.h>
#include <uninorm.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/utf8.h"

namespace velk::url::unicode {
std::string sanitize_utf8(std::string_view bytes) {
  return utf8_lossy(bytes);
}

bool is_ascii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_ascii(std::u32string_view text) {
  for (char32_t c : text)
    if (c >= 0x80) return false;
  return true;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    for (; extra > 0 && i < bytes.size(); --extra, ++i) c = (c << 6) | (bytes[i] & 0x3F);
    out.push_back(c);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::u32string to_nfc(std::u32string_view text) {
  if (text.empty()) return {};
  size_t length = 0;
  static_assert(sizeof(char32_t) == sizeof(uint32_t));
  std::unique_ptr<uint32_t, decltype(&std::free)> result(
      u32_normalize(UNINORM_NFC, reinterpret_cast<const uint32_t*>(text.data()), text.size(), nullptr,
                    &length),
      &std::free);
  if (!result) throw std::bad_alloc();  // its only failure is running out of memory
  return std::u32string(reinterpret_cast<const char32_t*>(result.get()), length);
}

BidiClass bidi_class(char32_t c) {
  switch (uc_bidi_class(c)) {
    case UC_BIDI_L:
      return BidiClass::kL;
    case UC_BIDI_R:
      return BidiClass::kR;
    case UC_BIDI_AL:
      return BidiClass::kAL;
    case UC_BIDI_EN:
      return BidiClass::kEN;
    case UC_BIDI_ES:
      return BidiClass::kES;
    case UC_BIDI_ET:
      return BidiClass::kET;
    case UC_BIDI_AN:
      return BidiClass::kAN;
    case UC_BIDI_CS:
      return BidiClass::kCS;
    case UC_BIDI_NSM:
      return BidiClass::kNSM;
    case UC_BIDI_BN:
      return BidiClass::kBN;
    case UC_BIDI_ON:
      return BidiClass::kON;
    default:
      return BidiClass::kOther;
  }
}

JoiningType joining_type(char32_t c) {
  switch (uc_joining_type(c)) {
    case UC_JOINING_TYPE_T:
      return JoiningType::kT;
    case UC_JOINING_TYPE_C:
      return JoiningType::kC;
    case UC_JOINING_TYPE_L:
      return JoiningType::kL;
    case UC_JOINING_TYPE_R:
      return JoiningType::kR;
    case UC_JOINING_TYPE_D:
      return JoiningType::kD;
    default:
      return JoiningType::kU;
  }
}

int canonical_combining_class(char32_t c) {
  return uc_combining_class(c);
}

bool is_mark(char32_t c) {
  return uc_is_general_category_withtable(c, UC_CATEGORY_MASK_M);
}

}  // namespace velk::url::unicode
