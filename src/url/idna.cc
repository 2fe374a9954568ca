// Domain to ASCII: UTS #46 ToASCII with the URL Standard's parameters (CheckHyphens=false,
// CheckBidi=true, CheckJoiners=true, UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false, IgnoreInvalidPunycode=false), then the empty-result and forbidden domain
// code point checks.
//
// libidn2 holds the UTS #46 mapping table, but its whole-domain entry points also apply rules the
// URL Standard turns off (CheckHyphens, DNS lengths) or never asks for (IDNA2008's DISALLOWED and
// UNASSIGNED tests, which reject valid UTS #46 symbols such as U+2665), and they leave out CheckBidi
// across labels. So libidn2 is asked only for the mapping of one code point at a time, and the
// processing steps (NFC, splitting into labels, Punycode, the validity criteria, CheckJoiners,
// CheckBidi) are done here, with libunistring's property data (the data libidn2 uses).
#include "url/idna.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "url/punycode.h"
#include "url/unicode.h"
#include "url/url.h"

namespace velk::url {
namespace {

using unicode::BidiClass;
using unicode::JoiningType;

constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;

// The UTS #46 deviation characters: valid under non-transitional processing, which libidn2's
// transitional mapping used below would change, so they are kept without asking it.
bool is_deviation(char32_t c) {
  return c == 0x00DF || c == 0x03C2 || c == kZwnj || c == kZwj;
}

// The UTS #46 mapping of one non-ASCII, non-deviation code point, or nullopt when its status is
// disallowed (or its mapping is not valid).
//
// libidn2 maps "0" c "0" with transitional processing: for a code point that is not a deviation
// character the mapping is the same as non-transitional, and in that mode libidn2 applies only
// UTS #46's own checks to the mapped label, not IDNA2008's. The '0's keep its hyphen and
// leading-combining-mark checks away from the mapping (no composition involves a digit). Its answer
// is ASCII (Punycode labels), which is decoded back.
std::optional<std::u32string> map_with_libidn2(char32_t c) {
  std::string probe = "0";
  unicode::append_utf8(probe, c);
  probe.push_back('0');
  uint8_t* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(probe.c_str()), &raw, IDN2_TRANSITIONAL);
  std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(raw, &idn2_free);
  if (rc != IDN2_OK || raw == nullptr) return std::nullopt;
  const std::string_view ascii(reinterpret_cast<const char*>(raw));
  std::u32string mapped;
  size_t start = 0;
  while (true) {
    const size_t dot = ascii.find('.', start);
    const std::string_view label = ascii.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--")) {
      auto decoded = punycode::decode(label.substr(4));
      if (!decoded) return std::nullopt;
      mapped += *decoded;
    } else {
      for (char b : label) mapped.push_back(static_cast<unsigned char>(b));
    }
    if (dot == std::string_view::npos) break;
    mapped.push_back('.');
    start = dot + 1;
  }
  if (mapped.size() < 2 || mapped.front() != '0' || mapped.back() != '0') return std::nullopt;
  return mapped.substr(1, mapped.size() - 2);
}

// UTS #46 step 1 (Map) for one non-ASCII, non-deviation code point; nullopt when it is disallowed.
// A libidn2 call costs microseconds, so the answers are kept, a bounded number per thread.
std::optional<std::u32string> map_code_point(char32_t c) {
  thread_local std::unordered_map<char32_t, std::optional<std::u32string>> cache;
  if (auto it = cache.find(c); it != cache.end()) return it->second;
  if (cache.size() >= 4096) cache.clear();
  return cache.emplace(c, map_with_libidn2(c)).first->second;
}

// Status valid (or deviation, under non-transitional processing). With UseSTD3ASCIIRules=false
// every ASCII code point that survives mapping is valid.
bool is_valid_code_point(char32_t c) {
  if (c < 0x80 || is_deviation(c)) return true;
  const auto mapped = map_code_point(c);
  return mapped && mapped->size() == 1 && (*mapped)[0] == c;
}

// CheckJoiners: RFC 5892 appendix A.1 (ZERO WIDTH NON-JOINER) and A.2 (ZERO WIDTH JOINER).
bool passes_context_j(std::u32string_view label) {
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != kZwnj && label[i] != kZwj) continue;
    if (i > 0 && unicode::canonical_combining_class(label[i - 1]) == unicode::kViramaCombiningClass) continue;
    if (label[i] == kZwj) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D})
    size_t before = i;
    while (before > 0 && unicode::joining_type(label[before - 1]) == JoiningType::kT) --before;
    if (before == 0) return false;
    const JoiningType left = unicode::joining_type(label[before - 1]);
    if (left != JoiningType::kL && left != JoiningType::kD) return false;
    size_t after = i + 1;
    while (after < label.size() && unicode::joining_type(label[after]) == JoiningType::kT) ++after;
    if (after == label.size()) return false;
    const JoiningType right = unicode::joining_type(label[after]);
    if (right != JoiningType::kR && right != JoiningType::kD) return false;
  }
  return true;
}

// UTS #46 section 4.1 Validity Criteria, less CheckBidi (done across the domain).
bool is_valid_label(std::u32string_view label) {
  if (label.empty()) return true;
  if (unicode::to_nfc(label) != label) return false;
  // CheckHyphens=false: only the "xn--" prefix is refused here.
  if (label.size() >= 4 && label.substr(0, 4) == U"xn--") return false;
  if (unicode::is_mark(label[0])) return false;
  for (char32_t c : label)
    if (c == '.' || !is_valid_code_point(c)) return false;
  return passes_context_j(label);
}

bool is_rtl(BidiClass b) {
  return b == BidiClass::kR || b == BidiClass::kAL;
}

// RFC 5893 section 2, the Bidi Rule, for one non-empty label of a Bidi domain name.
bool passes_bidi_rule(std::u32string_view label) {
  const BidiClass first = unicode::bidi_class(label[0]);
  if (first != BidiClass::kL && !is_rtl(first)) return false;  // rule 1
  // The last code point that is not a non-spacing mark.
  size_t end = label.size();
  while (end > 0 && unicode::bidi_class(label[end - 1]) == BidiClass::kNSM) --end;
  if (end == 0) return false;
  const BidiClass last = unicode::bidi_class(label[end - 1]);
  if (is_rtl(first)) {
    bool has_en = false, has_an = false;
    for (char32_t c : label) {
      switch (const BidiClass b = unicode::bidi_class(c)) {  // rule 2
        case BidiClass::kR:
        case BidiClass::kAL:
        case BidiClass::kES:
        case BidiClass::kCS:
        case BidiClass::kET:
        case BidiClass::kON:
        case BidiClass::kBN:
        case BidiClass::kNSM:
          break;
        case BidiClass::kEN:
          has_en = true;
          break;
        case BidiClass::kAN:
          has_an = true;
          break;
        default:
          (void)b;
          return false;
      }
    }
    if (has_en && has_an) return false;                                       // rule 4
    return is_rtl(last) || last == BidiClass::kEN || last == BidiClass::kAN;  // rule 3
  }
  for (char32_t c : label) {
    switch (unicode::bidi_class(c)) {  // rule 5
      case BidiClass::kL:
      case BidiClass::kEN:
      case BidiClass::kES:
      case BidiClass::kCS:
      case BidiClass::kET:
      case BidiClass::kON:
      case BidiClass::kBN:
      case BidiClass::kNSM:
        break;
      default:
        return false;
    }
  }
  return last == BidiClass::kL || last == BidiClass::kEN;  // rule 6
}

// UTS #46 Processing and ToASCII for a domain with a non-ASCII code point.
std::optional<std::string> unicode_to_ascii(std::string_view utf8) {
  // Step 1, Map; ASCII maps to lower case, every other ASCII code point is valid or (with
  // UseSTD3ASCIIRules=false) treated as valid.
  std::u32string mapped;
  for (char32_t c : unicode::decode_utf8(utf8)) {
    if (c < 0x80) {
      mapped.push_back(static_cast<char32_t>(ascii_lower(static_cast<char>(c))));
    } else if (is_deviation(c)) {
      mapped.push_back(c);
    } else {
      const auto m = map_code_point(c);
      if (!m) return std::nullopt;
      mapped += *m;
    }
  }
  // Step 2, Normalize; step 3, Break.
  const std::u32string normalized = unicode::to_nfc(mapped);
  std::vector<std::u32string_view> labels;
  for (size_t start = 0;;) {
    const size_t dot = normalized.find(U'.', start);
    labels.push_back(
        std::u32string_view(normalized).substr(start, dot == std::u32string::npos ? dot : dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // Step 4, Convert/Validate; then ToASCII's Punycode step.
  std::vector<std::u32string> unicode_labels;
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::u32string_view label = labels[i];
    if (i > 0) out.push_back('.');
    if (label.size() >= 4 && label.substr(0, 4) == U"xn--") {
      if (!unicode::is_ascii(label)) return std::nullopt;
      const std::string ascii = unicode::encode_utf8(label);
      auto decoded = punycode::decode(std::string_view(ascii).substr(4));
      // IgnoreInvalidPunycode=false; an A-label must decode to something non-ASCII.
      if (!decoded || decoded->empty() || unicode::is_ascii(*decoded)) return std::nullopt;
      if (!is_valid_label(*decoded)) return std::nullopt;
      out += ascii;
      unicode_labels.push_back(std::move(*decoded));
      continue;
    }
    if (!is_valid_label(label)) return std::nullopt;
    if (unicode::is_ascii(label)) {
      out += unicode::encode_utf8(label);
    } else {
      auto encoded = punycode::encode(label);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    }
    unicode_labels.emplace_back(label);
  }
  // CheckBidi: in a Bidi domain name (one with an R, AL or AN code point) every label obeys the
  // Bidi Rule.
  bool bidi_domain = false;
  for (const auto& label : unicode_labels)
    for (char32_t c : label) {
      const BidiClass b = unicode::bidi_class(c);
      if (is_rtl(b) || b == BidiClass::kAN) bidi_domain = true;
    }
  if (bidi_domain)
    for (const auto& label : unicode_labels)
      if (!label.empty() && !passes_bidi_rule(label)) return std::nullopt;
  return out;
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const std::string utf8 = unicode::sanitize_utf8(domain);
  std::optional<std::string> result;
  if (unicode::is_ascii(utf8)) {
    // Unicode ToASCII of an ASCII domain either lower-cases it or fails (on an "xn--" label that is
    // not valid Punycode, say); the Standard then falls back to the lower-cased domain all the same.
    result = ascii_lowercase(utf8);
  } else {
    result = unicode_to_ascii(utf8);
  }
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

}  // namespace velk::url
