/*
 * Tests the upload checks. A table of Base64 inputs pairs each with its exact bytes or its
 * rejection. PNG headers are built byte by byte, with one part spoiled at a time. A table of
 * picture sizes is checked against the skin rule.
 */
#include "demo-server/png_upload.h"

#include <gtest/gtest.h>

namespace velk::demo {
namespace {

TEST(Base64, DecodesStrictStandardBase64) {
  struct Row {
    const char* text;
    std::optional<std::string> bytes;
  };
  // A nullopt row expects rejection. The "data:" URL row is 26 characters long, so it already
  // fails the multiple-of-four length check.
  const Row rows[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm9vYmFy", std::string("foobar")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"Zg", std::nullopt},        // missing padding
      {"Zg=a", std::nullopt},      // padding in the middle
      {"Z===", std::nullopt},      // too much padding
      {"Zg==Zm9v", std::nullopt},  // padding before the end
      {"Zm9-", std::nullopt},      // URL-safe alphabet
      {"data:image/png;base64,Zm9v", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(decode_base64(row.text), row.bytes) << row.text;
}

// Builds the 33-byte start of a PNG: signature, IHDR length 13 and type, big-endian width and
// height, five IHDR bytes and an all-zero CRC, which png_size does not read.
std::string png_header(uint32_t width, uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
  }
  bytes += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');  // depth, colour type, ..., CRC
  return bytes;
}

TEST(PngUpload, ReadsTheSizeOnlyFromAPngHeader) {
  ASSERT_TRUE(png_size(png_header(64, 32)));
  EXPECT_EQ(png_size(png_header(64, 32))->width, 64u);
  EXPECT_EQ(png_size(png_header(64, 32))->height, 32u);
  std::string gif = png_header(64, 64);
  // Changing a single signature byte must be enough to refuse the bytes.
  gif[1] = 'G';
  EXPECT_FALSE(png_size(gif));
  std::string other_chunk = png_header(64, 64);
  // Offset 12 holds the first chunk's type, so after this replacement the first chunk is no longer
  // IHDR.
  other_chunk.replace(12, 4, "IDAT");
  EXPECT_FALSE(png_size(other_chunk));
  // 20 bytes are fewer than the 29 that png_size needs before it reads the size.
  EXPECT_FALSE(png_size(png_header(64, 64).substr(0, 20)));
  EXPECT_FALSE(png_size(png_header(0, 64)));
}

TEST(PngUpload, KnowsTheSkinShapes) {
  struct Row {
    uint32_t width, height;
    bool skin;
  };
  const Row rows[] = {{64, 64, true},  {64, 32, true},  {128, 128, true},  {1024, 512, true},
                      {64, 48, false}, {32, 32, false}, {100, 100, false}, {128, 64 * 3, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(is_skin_shape({row.width, row.height}), row.skin) << row.width << "x" << row.height;
  }
}

}  // namespace
}  // namespace velk::demo
