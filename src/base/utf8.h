// UTF-8 checks and the lossy conversion of bytes to text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when
// it is ill-formed; `max_subpart` then tells how many bytes one U+FFFD replaces
// (the maximal subpart, at least 1).
inline size_t utf8_sequence_length(std::string_view bytes, size_t* max_subpart) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = b(0);
  *max_subpart = 1;
  if (lead < 0x80) return 1;
  size_t need;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (i >= bytes.size()) return 0;
    const uint8_t c = b(i);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    *max_subpart = i + 1;
  }
  return need + 1;
}

inline bool is_valid_utf8(std::string_view bytes) {
  size_t subpart;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence_length(bytes.substr(i), &subpart);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The bytes with every ill-formed sequence replaced by U+FFFD, one per maximal subpart.
inline std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t subpart;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence_length(bytes.substr(i), &subpart);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += subpart;
      continue;
    }
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace velk
