#include "manifest_trust/base64.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velk {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, KnownTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xff", "//8="},
      {"\xfb\xef", "++8="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(bytes_of(plain)), encoded);
    EXPECT_EQ(decode_base64_strict(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteAndLength) {
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  for (size_t length = 0; length <= all.size(); ++length) {
    const std::vector<uint8_t> bytes(all.begin(), all.begin() + length);
    const std::string text = encode_base64(bytes);
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    ASSERT_EQ(decode_base64_strict(text), bytes) << text;
  }
}

TEST(Base64, KeyAndSignatureLengths) {
  const std::string key = encode_base64(std::vector<uint8_t>(32, 0xa5));
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(key.substr(42), "U=");
  const std::string signature = encode_base64(std::vector<uint8_t>(64, 0x5a));
  EXPECT_EQ(signature.size(), 88u);
  EXPECT_EQ(signature.substr(85), "g==");
}

TEST(Base64, RejectsAnythingButCanonicalText) {
  const std::string_view rejected[] = {
      "Zg",                          // unpadded
      "Zm9",                         // unpadded, 3 symbols
      "Zg=",                         // length not a multiple of 4
      "Zg===",                       // too long
      "Z===",                        // three "="
      "====",                        // padding only
      "Z=g=",                        // "=" inside the group
      "=Zg=",                        // "=" first
      "Zm=v",                        // "=" before the end
      "Zg==Zg==",                    // padding not in the last group
      "Zh==",                        // unused bits of "h" not zero
      "Zm9=",                        // unused bits of "9" not zero
      "AB==",                        // unused bits of "B" not zero
      " Zg==",                       // leading space
      "Zg== ",                       // trailing space
      "Zm9v\nYg==",                  // line end inside
      "Zm9vYg==\r\n",                // line end after
      "-_8=",                        // URL-safe alphabet
      "Zm9-",                        // URL-safe minus
      "Zm9_",                        // URL-safe underscore
      "Zm.v",                        // other punctuation
      "Zm9v\xc3\xa9==",              // non-ASCII bytes
      std::string_view("Zg=\0", 4),  // NUL in place of "="
      std::string_view("Z\0==", 4),
  };
  for (std::string_view text : rejected) {
    EXPECT_EQ(decode_base64_strict(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace velk
