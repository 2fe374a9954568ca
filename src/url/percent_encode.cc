#include "url/percent_encode.h"

#include <array>

#include "base/ascii.h"
#include "url/url.h"

namespace velk::url {
namespace {

constexpr int kSetCount = static_cast<int>(EncodeSet::kFormUrlencoded) + 1;

constexpr std::array<std::array<bool, 256>, kSetCount> make_tables() {
  std::array<std::array<bool, 256>, kSetCount> t{};
  auto add = [&](EncodeSet set, std::string_view bytes) {
    for (char c : bytes) t[static_cast<int>(set)][static_cast<unsigned char>(c)] = true;
  };
  auto inherit = [&](EncodeSet set, EncodeSet from) { t[static_cast<int>(set)] = t[static_cast<int>(from)]; };
  for (int b = 0; b < 256; ++b) t[0][b] = b < 0x20 || b > 0x7E;
  inherit(EncodeSet::kFragment, EncodeSet::kC0Control);
  add(EncodeSet::kFragment, " \"<>`");
  inherit(EncodeSet::kQuery, EncodeSet::kC0Control);
  add(EncodeSet::kQuery, " \"#<>");
  inherit(EncodeSet::kSpecialQuery, EncodeSet::kQuery);
  add(EncodeSet::kSpecialQuery, "'");
  inherit(EncodeSet::kPath, EncodeSet::kQuery);
  add(EncodeSet::kPath, "?^`{}");
  inherit(EncodeSet::kUserinfo, EncodeSet::kPath);
  add(EncodeSet::kUserinfo, "/:;=@[\\]|");
  inherit(EncodeSet::kComponent, EncodeSet::kUserinfo);
  add(EncodeSet::kComponent, "$%&+,");
  inherit(EncodeSet::kFormUrlencoded, EncodeSet::kComponent);
  add(EncodeSet::kFormUrlencoded, "!'()~");
  return t;
}

constexpr auto kTables = make_tables();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return kTables[static_cast<int>(set)][byte];
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == ' ')
      out.push_back('+');
    else
      append_percent_encoded(out, static_cast<unsigned char>(c), EncodeSet::kFormUrlencoded);
  }
  return out;
}

}  // namespace velk::url
