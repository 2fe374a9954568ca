#include "manifest_trust/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "manifest_trust/canonical_json.h"
#include "manifest_trust/testdata/manifest_fixture.h"

namespace velk {
namespace {

using nlohmann::json;

// The members of ProfileManifest in declaration order: the array form's order.
const char* const kManifestKeys[] = {"schemaVersion",
                                     "profileId",
                                     "profileVersion",
                                     "publishedAt",
                                     "channel",
                                     "minecraftVersion",
                                     "loader",
                                     "java",
                                     "server",
                                     "memory",
                                     "files",
                                     "allowedExtraFiles",
                                     "protectedDirectories",
                                     "jvmArguments",
                                     "gameArguments",
                                     "compatibility",
                                     "updatePolicy"};

class ReadSignedManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    manifest_ = fixtures::manifest_fixture_json();
    ASSERT_TRUE(manifest_.is_object()) << "cannot read " << fixtures::manifest_fixture_path();
  }

  json arguments_with(const json& manifest) const {
    return {{"envelope",
             {{"manifest", manifest},
              {"signature", "c2ln"},
              {"algorithm", "Ed25519"},
              {"keyId", "velk-dev-key"}}}};
  }

  // The manifest in array form, cut to its first `count` members.
  json manifest_array(size_t count) const {
    json array = json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(manifest_.at(kManifestKeys[i]));
    return array;
  }

  // The error text of reading `arguments`, or "ok".
  static std::string read_outcome(const json& arguments) {
    const auto result = read_signed_manifest("prepare_profile", arguments);
    if (result) return "ok";
    return result.error();
  }

  // The canonical bytes of what `arguments` reads as; empty when it does not read.
  static std::string canonical_of(const json& arguments) {
    const auto result = read_signed_manifest("prepare_profile", arguments);
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? serialize_profile_manifest(result->manifest) : "";
  }

  json manifest_;
};

TEST_F(ReadSignedManifest, ReadsTheFixture) {
  const auto read = read_signed_manifest("prepare_profile", arguments_with(manifest_));
  ASSERT_TRUE(read) << read.error();
  const ProfileManifest& m = read->manifest;
  EXPECT_EQ(read->keyId, "velk-dev-key");
  EXPECT_EQ(m.schemaVersion, 1u);
  EXPECT_EQ(m.profileId, "velk-vanilla");
  EXPECT_EQ(m.loader.type, "vanilla");
  EXPECT_EQ(m.java.majorVersion, 17u);
  ASSERT_EQ(m.java.downloads.size(), 1u);
  EXPECT_EQ(m.java.downloads[0].platform, (Platform{"linux", "x86_64"}));
  EXPECT_EQ(m.java.downloads[0].size, 191733504u);
  EXPECT_EQ(m.server.port, 25565);
  EXPECT_EQ(m.memory.maximumMb, 8192u);
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].policy, "managed");
  EXPECT_FALSE(m.files[0].displayName.has_value());
  EXPECT_FALSE(m.files[0].platforms.has_value());
  EXPECT_EQ(m.files[1].defaultEnabled, std::optional<bool>(false));
  EXPECT_EQ(m.files[1].platforms, std::optional(std::vector<Platform>{Platform{"any", "any"}}));
  EXPECT_EQ(m.allowedExtraFiles, (std::vector<std::string>{"options.txt", "screenshots/**"}));
  EXPECT_EQ(m.protectedDirectories, (std::vector<std::string>{"saves", "screenshots"}));
  EXPECT_TRUE(m.gameArguments.empty());
  EXPECT_EQ(m.compatibility.size(), 2u);
  EXPECT_TRUE(m.updatePolicy.quarantineUnknown);
}

TEST_F(ReadSignedManifest, ErrorMessages) {
  const std::string prefix = "invalid args `envelope` for command `prepare_profile`: ";
  // Each case edits the fixture's members (null `value` with `remove` deletes).
  struct Edit {
    std::string pointer;
    json value;
    bool remove = false;
  };
  struct Case {
    std::vector<Edit> edits;
    std::string message;
  };
  const Case cases[] = {
      {{{"/profileId", nullptr, true}}, "missing field `profileId`"},
      {{{"/profileId", nullptr, true}, {"/schemaVersion", nullptr, true}}, "missing field `schemaVersion`"},
      {{{"/server/host", nullptr, true}}, "missing field `host`"},
      {{{"/files/1/policy", nullptr, true}}, "missing field `policy`"},
      {{{"/allowedExtraFiles", nullptr}}, "invalid type: null, expected a sequence"},
      {{{"/profileId", nullptr}}, "invalid type: null, expected a string"},
      {{{"/server/port", 65536}}, "invalid value: integer `65536`, expected u16"},
      {{{"/files/0/size", -1}}, "invalid value: integer `-1`, expected u64"},
      {{{"/schemaVersion", 1.5}}, "invalid type: floating point `1.5`, expected u32"},
      {{{"/java/majorVersion", 4294967296}}, "invalid value: integer `4294967296`, expected u32"},
      {{{"/server/proxyRequired", "no"}}, "invalid type: string \"no\", expected a boolean"},
      {{{"/files/1/platforms", nullptr}}, "ok"},
      {{{"/files/1/platforms", json::array({json::array({"linux"})})}},
       "invalid length 1, expected struct Platform with 2 elements"},
      {{{"/compatibility/0", json::array({"linux"})}},
       "invalid length 1, expected struct Platform with 2 elements"},
      {{{"/java/downloads/0/platform", "linux"}}, "invalid type: string \"linux\", expected struct Platform"},
      {{{"/files/0", json::array({"mods/a.jar", 1, "00", "https://x", "mod"})}},
       "invalid length 5, expected struct ManifestFile with 13 elements"},
      {{{"/memory", json::array({1, 2, 3, 4})}}, "invalid length 4, expected fewer elements in array"},
      {{{"/files/0/size", json::parse("18446744073709551616")}},
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      // The first failing member in key order wins, however the text orders them.
      {{{"/updatePolicy", nullptr}, {"/channel", 7}}, "invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    json manifest = manifest_;
    for (const Edit& edit : c.edits) {
      const json::json_pointer pointer(edit.pointer);
      if (edit.remove) {
        manifest.at(pointer.parent_pointer()).erase(pointer.back());
      } else {
        manifest[pointer] = edit.value;
      }
    }
    EXPECT_EQ(read_outcome(arguments_with(manifest)), c.message == "ok" ? "ok" : prefix + c.message)
        << c.edits.front().pointer;
  }
}

TEST_F(ReadSignedManifest, EnvelopeErrors) {
  const std::string prefix = "invalid args `envelope` for command `prepare_profile`: ";
  EXPECT_EQ(read_outcome({{"envelope", "{\"manifest\":1}"}}),
            prefix + "invalid type: string \"{\\\"manifest\\\":1}\", expected struct SignedManifest");
  EXPECT_EQ(read_outcome({{"envelope", nullptr}}),
            prefix + "invalid type: null, expected struct SignedManifest");
  EXPECT_EQ(read_outcome({{"Envelope", arguments_with(manifest_)["envelope"]}}),
            prefix + "command prepare_profile missing required key envelope");
  json no_key_id = arguments_with(manifest_);
  no_key_id["envelope"].erase("keyId");
  EXPECT_EQ(read_outcome(no_key_id), prefix + "missing field `keyId`");
}

TEST_F(ReadSignedManifest, ArrayFormOfTheManifest) {
  const std::string prefix = "invalid args `envelope` for command `prepare_profile`: ";
  EXPECT_EQ(canonical_of(arguments_with(manifest_array(17))), canonical_of(arguments_with(manifest_)));
  // The four text lists fall back to empty; compatibility (position 15) does not.
  EXPECT_EQ(read_outcome(arguments_with(manifest_array(11))),
            prefix + "invalid length 15, expected struct ProfileManifest with 17 elements");
  EXPECT_EQ(read_outcome(arguments_with(manifest_array(3))),
            prefix + "invalid length 3, expected struct ProfileManifest with 17 elements");
  json too_long = manifest_array(17);
  too_long.push_back(nullptr);
  EXPECT_EQ(read_outcome(arguments_with(too_long)),
            prefix + "invalid length 18, expected fewer elements in array");
}

TEST_F(ReadSignedManifest, AbsentListsReadAsEmpty) {
  json manifest = manifest_;
  manifest.erase("allowedExtraFiles");
  manifest.erase("jvmArguments");
  const auto read = read_signed_manifest("prepare_profile", arguments_with(manifest));
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->manifest.allowedExtraFiles.empty());
  EXPECT_TRUE(read->manifest.jvmArguments.empty());
  EXPECT_EQ(read->manifest.protectedDirectories.size(), 2u);
}

TEST_F(ReadSignedManifest, NullOptionalIsAbsentAndEmptyPlatformsIsPresent) {
  json manifest = manifest_;
  manifest["files"][1]["displayName"] = nullptr;
  manifest["files"][1]["platforms"] = json::array();
  manifest["extraMember"] = {{"anything", {1, nullptr}}};
  manifest["files"][0]["unknown"] = nullptr;
  const auto read = read_signed_manifest("prepare_profile", arguments_with(manifest));
  ASSERT_TRUE(read) << read.error();
  const ManifestFile& pack = read->manifest.files[1];
  EXPECT_FALSE(pack.displayName.has_value());
  ASSERT_TRUE(pack.platforms.has_value());
  EXPECT_TRUE(pack.platforms->empty());
}

TEST_F(ReadSignedManifest, LargestSizeReads) {
  json manifest = manifest_;
  manifest["files"][0]["size"] = json::parse("18446744073709551615");
  const auto read = read_signed_manifest("prepare_profile", arguments_with(manifest));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->manifest.files[0].size, UINT64_MAX);
}

TEST(ReadPlatformValue, ArrayFormReadsLikeObjectForm) {
  const auto from_array = read_platform_value(json::parse(R"(["linux","x86_64"])"));
  const auto from_object = read_platform_value(json::parse(R"({"arch":"x86_64","os":"linux"})"));
  ASSERT_TRUE(from_array);
  ASSERT_TRUE(from_object);
  EXPECT_EQ(*from_array, (Platform{"linux", "x86_64"}));
  EXPECT_EQ(*from_array, *from_object);
  EXPECT_EQ(read_platform_value(json::parse(R"(["linux"])")).error(),
            "invalid length 1, expected struct Platform with 2 elements");
  EXPECT_EQ(read_platform_value(json::parse(R"({"OS":"linux","arch":"x86_64"})")).error(),
            "missing field `os`");
}

}  // namespace
}  // namespace velk
