/*
 * Tests the one-time code functions with reference codes for a 20-byte ASCII secret, Base32 round
 * trips and whitespace handling, one step of clock drift in each direction, and rejection of badly
 * formed codes.
 */
#include "demo-server/totp.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::demo {
namespace {

// RFC 6238 appendix B, the HMAC-SHA1 rows: the 20-byte ASCII secret and eight-digit codes.
TEST(Totp, MatchesTheReferenceVectors) {
  const std::string secret = "12345678901234567890";
  struct Row {
    int64_t time;
    const char* code;
  };
  // Time 59 falls in step 1. Time 20000000000 is beyond 32 bits, so it checks that the 64-bit time
  // parameter is carried through.
  const Row rows[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
                      {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
  for (const Row& row : rows) {
    EXPECT_EQ(totp_code(secret, row.time, 8), row.code) << row.time;
    // The six-digit code in use is the same value taken modulo 10^6.
    EXPECT_EQ(totp_code(secret, row.time), std::string(row.code).substr(2)) << row.time;
  }
}

TEST(Totp, Base32RoundTripsAndDecodesTheReferenceSecret) {
  // 160 bits split evenly into 32 five-bit groups, so the encoding needs no padding character.
  EXPECT_EQ(base32_encode("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  EXPECT_EQ(base32_decode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), "12345678901234567890");
  EXPECT_EQ(base32_decode("gezd gnbv gy3t qojq gezd gnbv gy3t qojq"), "12345678901234567890");
  EXPECT_EQ(base32_encode("f"), "MY");
  EXPECT_EQ(base32_decode("MY======"), "f");
  // Seven characters carry 35 bits: four whole bytes, plus three leftover bits that are dropped.
  EXPECT_EQ(base32_decode("MZXW6YQ"), "foob");
  EXPECT_FALSE(base32_decode("MZ1W"));  // '1' is not in the alphabet
  EXPECT_FALSE(base32_decode("MZ-W"));
}

TEST(Totp, AcceptsOneStepOfDriftEitherWay) {
  const std::string secret = "12345678901234567890";
  // 1800000015 is 15 seconds into step 60000000, so offsets of ±30 land in the middle of the
  // neighbouring steps.
  const int64_t now = 1'800'000'015;  // the middle of a step
  struct Row {
    int64_t offset;
    bool accepted;
  };
  // Codes are accepted only within one step of now; -60, 60 and -90 are two or three steps away.
  const Row rows[] = {{0, true}, {-30, true}, {30, true}, {-60, false}, {60, false}, {-90, false}};
  for (const Row& row : rows) {
    std::string code = totp_code(secret, now + row.offset);
    std::optional<int64_t> step = totp_matching_step(secret, code, now);
    EXPECT_EQ(step.has_value(), row.accepted) << row.offset;
    if (step) {
      // The step returned is the one whose time produced the code, not the current step.
      EXPECT_EQ(*step, totp_step(now + row.offset));
    }
  }
}

TEST(Totp, RefusesMalformedCodes) {
  const std::string secret = "12345678901234567890";
  const int64_t now = 1'800'000'015;
  std::string code = totp_code(secret, now);
  // An empty string, five digits, seven digits, a letter, and six spaces all fail the format
  // checks before any HMAC is computed.
  const std::vector<std::string> malformed = {"", code.substr(1), code + "0", "12a456", "      "};
  for (const std::string& bad : malformed) {
    EXPECT_FALSE(totp_matching_step(secret, bad, now)) << bad;
  }
  EXPECT_TRUE(totp_matching_step(secret, code, now));
}

}  // namespace
}  // namespace velk::demo
