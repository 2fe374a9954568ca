// Punycode (RFC 3492), the label encoding of IDNA (internal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::url::punycode {

// Encodes code points into Punycode (without the "xn--" prefix). nullopt only on overflow, which
// takes a label of millions of code points.
std::optional<std::string> encode(std::u32string_view input);

// Decodes Punycode (without the "xn--" prefix); nullopt when it is not valid Punycode. Digits are
// read case-insensitively; basic code points are copied as they are.
std::optional<std::u32string> decode(std::string_view input);

}  // namespace velk::url::punycode
