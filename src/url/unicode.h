// UTF-8 handling and the few Unicode properties that IDNA needs (internal).
//
// The properties and NFC come from GNU libunistring, the library that libidn2 itself uses for them,
// so both agree on one Unicode version.
#pragma once

#include <string>
#include <string_view>

namespace velk::url::unicode {

// Replaces every ill-formed UTF-8 sequence by U+FFFD, one per maximal subpart, as the Encoding
// Standard's UTF-8 decoder does; well-formed input is returned unchanged.
std::string sanitize_utf8(std::string_view bytes);

bool is_ascii(std::string_view bytes);
bool is_ascii(std::u32string_view text);

// bytes must be well-formed UTF-8 (as sanitize_utf8 returns).
std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view text);

// Unicode Normalization Form C.
std::u32string to_nfc(std::u32string_view text);

// The Bidi_Class values that RFC 5893's Bidi Rule distinguishes; the rest are kOther.
enum class BidiClass { kL, kR, kAL, kEN, kES, kET, kAN, kCS, kNSM, kBN, kON, kOther };
BidiClass bidi_class(char32_t code_point);

enum class JoiningType { kU, kT, kC, kL, kR, kD };
JoiningType joining_type(char32_t code_point);

int canonical_combining_class(char32_t code_point);
constexpr int kViramaCombiningClass = 9;

bool is_mark(char32_t code_point);  // General_Category M (Mn, Mc or Me)

}  // namespace velk::url::unicode
