#include "manifest_trust/ed25519.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_data.h"

namespace velk {
namespace {

std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::optional<nlohmann::json> read_testdata(const std::string& name) {
  std::ifstream in(std::string(VELK_TESTDATA_DIR) + "/ed25519/" + name);
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

bool verify_hex(std::string_view key, std::string_view message, std::string_view signature) {
  return verify_ed25519(from_hex(key), from_hex(signature), from_hex(message));
}

TEST(Ed25519, WycheproofVectors) {
  VELK_REQUIRE_TEST_DATA(VELK_TESTDATA_DIR "/ed25519/ed25519_test.json");
  auto doc = read_testdata("ed25519_test.json");
  ASSERT_TRUE(doc) << "cannot read the Wycheproof vectors under " VELK_TESTDATA_DIR "/ed25519";
  int checked = 0;
  for (const auto& group : (*doc)["testGroups"]) {
    const auto key = group["publicKey"]["pk"].get<std::string>();
    for (const auto& test : group["tests"]) {
      const auto result = test["result"].get<std::string>();
      // The file has no "acceptable" entries; one appearing needs a decision, not a guess.
      ASSERT_TRUE(result == "valid" || result == "invalid") << "tcId " << test["tcId"] << ": " << result;
      EXPECT_EQ(verify_hex(key, test["msg"].get<std::string>(), test["sig"].get<std::string>()),
                result == "valid")
          << "tcId " << test["tcId"] << " " << test["comment"];
      ++checked;
    }
  }
  EXPECT_EQ(checked, 150);
}

// Each edge case of the speccheck set and what the cofactorless rule makes of it.
struct SpeccheckCase {
  bool accepted;
  const char* reason;
};
const SpeccheckCase kSpeccheck[12] = {
    {true, "small-order A and R, S = 0: [0]B - [k]A equals R; no small-order test"},
    {true, "small-order A, mixed-order R: the cofactorless equation holds"},
    {true, "mixed-order A, small-order R: the cofactorless equation holds"},
    {true, "mixed-order A and R: both equations hold"},
    {false, "mixed-order A and R: only the cofactored equation holds"},
    {false, "prime-order R: only the cofactored equation (8h pre-reduced) holds"},
    {false, "S >= L"},
    {false, "S much larger than L"},
    {false, "R is a non-canonical encoding (x = 0, sign bit set): never equal to an encoded point"},
    {false, "R is a non-canonical encoding of the computed point; the byte comparison fails"},
    {false, "A is y = -1 with the sign bit set: no such point (and the hash used the reduced A)"},
    {false, "A is y = -1 with the sign bit set: no such point, though the equation would hold"},
};

TEST(Ed25519, SpeccheckCases) {
  VELK_REQUIRE_TEST_DATA(VELK_TESTDATA_DIR "/ed25519/cases.json");
  auto doc = read_testdata("cases.json");
  ASSERT_TRUE(doc) << "cannot read the speccheck cases under " VELK_TESTDATA_DIR "/ed25519";
  ASSERT_EQ(doc->size(), std::size(kSpeccheck));
  for (size_t i = 0; i < doc->size(); ++i) {
    const auto& c = (*doc)[i];
    EXPECT_EQ(verify_hex(c["pub_key"].get<std::string>(), c["message"].get<std::string>(),
                         c["signature"].get<std::string>()),
              kSpeccheck[i].accepted)
        << "case " << i << ": " << kSpeccheck[i].reason;
  }
}

// Keys whose x is 0, signed with R = the identity and S = 0. With the sign bit
// clear the equation holds and the key is accepted like any other small-order key;
// with it set there is no point, although OpenSSL alone accepts these signatures.
TEST(Ed25519, ZeroXKeysWithSignBitHaveNoPoint) {
  const std::string identity_r_zero_s = "01" + std::string(126, '0');
  struct Case {
    const char* key;
    const char* message;
    bool accepted;
  };
  const Case cases[] = {
      {"0100000000000000000000000000000000000000000000000000000000000000", "3a87894eae3133e6", true},
      {"0100000000000000000000000000000000000000000000000000000000000080", "d48c7493b17b83c8", false},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "f2f0d160cd122715", true},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "ccb39a8342d22fd1", false},
      // y = p + 1, a non-canonical 1: accepted without the sign bit, refused with it.
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "5a458ba462d0aece", true},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "48ef5318c1d22086", false},
      // y = p, a non-canonical 0: x is +-sqrt(-1), so both signs are points.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "cb02a15ebde15083", true},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "e562bbb33842d1cf", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_hex(c.key, c.message, identity_r_zero_s), c.accepted) << c.key;
  }
}

TEST(Ed25519, WrongSizesFail) {
  // RFC 8032 TEST 1: empty message.
  const auto key = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto sig = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
      "f0595bbe24655141438e7a100b");
  ASSERT_TRUE(verify_ed25519(key, sig, {}));

  auto long_sig = sig;
  long_sig.push_back(0);
  EXPECT_FALSE(verify_ed25519(key, long_sig, {}));
  EXPECT_FALSE(verify_ed25519(key, std::span(sig).first(63), {}));
  auto long_key = key;
  long_key.push_back(0);
  EXPECT_FALSE(verify_ed25519(long_key, sig, {}));
  EXPECT_FALSE(verify_ed25519(std::span(key).first(31), sig, {}));
}

}  // namespace
}  // namespace velk
