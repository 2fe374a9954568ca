// The demo content as the launcher reads it: signed manifests that pass its own validation,
// mirrored metadata whose digests match the served files, and a valid update record.
#include "demo_content.h"

#include <gtest/gtest.h>

#include "digests.h"
#include "manifest_trust/manifest.h"
#include "manifest_trust/validation.h"
#include "minecraft/game_services.h"
#include "minecraft/libraries.h"
#include "minecraft/metadata_reader.h"
#include "minecraft/rules.h"
#include "portable_update/validate.h"
#include "profiles.h"
#include "testing/temp_dir.h"
#include "update_publication.h"

namespace velk::demo {
namespace {

using Json = nlohmann::json;

// Same form as ContentInput::origin; the tests strip this prefix from manifest URLs to get the
// FileTable keys.
constexpr char kOrigin[] = "https://127.0.0.1:47443";

class DemoContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // VELK_DEV_KEY_FILE comes from the build; when it is empty, every test in this fixture is
    // skipped instead of failing.
    if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
    auto loaded = Signer::load(VELK_DEV_KEY_FILE, "velk-dev-key");
    ASSERT_TRUE(loaded) << loaded.error();
    signer_.emplace(std::move(*loaded));
    // A small archive whose SHA-256 is computed here, so the manifests' Java downloads can be
    // checked against known bytes.
    java_.file = served_file("stand-in runtime archive");
    java_.sha256 = sha256_hex(*java_.file.bytes);
    java_.release_name = "17.0.0";
  }

  // Callers set only the newer-update fields. Origin, content folder and running version are
  // always overwritten. On failure the test is marked failed and an empty DemoContent is returned,
  // so later checks fail instead of dereferencing an error.
  DemoContent build(ContentInput input = {}) {
    input.origin = kOrigin;
    input.content_dir = VELK_DEMO_CONTENT_DIR;
    input.running_version = "0.6.3";
    auto content = build_demo_content(input, java_, *signer_);
    EXPECT_TRUE(content) << content.error();
    return content ? std::move(*content) : DemoContent{};
  }

  // The mirrored file for `url`; fails the test when the mirror lacks it.
  const std::string& mirrored(const DemoContent& content, const std::string& url) {
    // A static empty string keeps the returned reference valid when the URL is missing.
    static const std::string kNone;
    const auto found = content.mirrored.find(url);
    EXPECT_NE(found, content.mirrored.end()) << "not mirrored: " << url;
    return found == content.mirrored.end() ? kNone : *found->second.bytes;
  }

  std::optional<Signer> signer_;
  JavaArchive java_;
};

TEST_F(DemoContentTest, ManifestsPassTheLaunchersValidationAndCarryTheDemoCases) {
  const DemoContent content = build();
  // One signed manifest for each of the two profiles.
  ASSERT_EQ(content.manifests.size(), 2u);
  // Each flag must be seen in at least one manifest, not in every one.
  bool optional_off = false, editable_config = false, watched = false;
  for (const auto& [id, envelope] : content.manifests) {
    auto read = read_signed_manifest_value(envelope);
    ASSERT_TRUE(read) << read.error();
    const Status valid = validate_signed_manifest(*read);
    EXPECT_TRUE(valid) << id << ": " << launcher_error_text(valid.error());
    EXPECT_EQ(read->manifest.profileId, id);
    EXPECT_FALSE(read->manifest.protectedDirectories.empty()) << id;
    watched = watched || read->manifest.updatePolicy.verifyWhileRunning;
    // Every file is served from the demo host with the size and digest the manifest names.
    for (const ManifestFile& file : read->manifest.files) {
      // rfind at position 0 is a prefix test: the URL must start with the origin followed by
      // "/files/".
      ASSERT_EQ(file.url.rfind(std::string(kOrigin) + "/files/", 0), 0u) << file.url;
      const auto served = content.files.find(file.url.substr(std::string(kOrigin).size()));
      ASSERT_NE(served, content.files.end()) << file.url;
      EXPECT_EQ(file.size, served->second.size()) << file.path;
      EXPECT_EQ(file.sha256, sha256_hex(*served->second.bytes)) << file.path;
      optional_off = optional_off || (file.policy == "optional" && file.defaultEnabled == false);
      editable_config = editable_config || (file.userEditable == true && file.policy == "preserve");
    }
    // The first Java download must name exactly the archive built in SetUp, and its path must be
    // served.
    const JavaDownload& java = read->manifest.java.downloads.at(0);
    EXPECT_EQ(java.sha256, java_.sha256);
    EXPECT_EQ(java.size, java_.file.size());
    EXPECT_TRUE(content.files.count(java.url.substr(std::string(kOrigin).size())));
  }
  EXPECT_TRUE(optional_off);
  EXPECT_TRUE(editable_config);
  EXPECT_TRUE(watched);

  // A changed manifest no longer matches its signature.
  Json tampered = content.manifests.at(kFabricProfileId);
  // Only a size inside the signed body changes. The envelope still parses, but its signature no
  // longer matches.
  tampered["manifest"]["files"][0]["size"] = 1;
  auto read = read_signed_manifest_value(tampered);
  ASSERT_TRUE(read);
  EXPECT_FALSE(validate_signed_manifest(*read));
}

TEST_F(DemoContentTest, ProfileListNamesBothManifests) {
  const DemoContent content = build();
  const Json& profiles = content.profiles["profiles"];
  ASSERT_EQ(profiles.size(), 2u);
  for (const Json& profile : profiles) {
    EXPECT_TRUE(content.manifests.count(profile["id"].get<std::string>())) << profile;
    // The list and the manifest must agree on the game version shown for each profile.
    EXPECT_EQ(profile["minecraftVersion"],
              content.manifests.at(profile["id"].get<std::string>())["manifest"]["minecraftVersion"]);
    for (const auto& [network, link] : profile["socialLinks"].items())
      EXPECT_EQ(link.get<std::string>().rfind("https://", 0), 0u) << network;
  }
}

// Walks the mirror the way the installation does: list, metadata, client, libraries, assets
// and the Fabric profile, checking every digest against the served bytes.
TEST_F(DemoContentTest, MirrorServesEveryGameFileWithItsDigest) {
  const DemoContent content = build();
  const GameServices& services = official_game_services();
  // The walk starts from the version list URL, the same entry point the installation uses.
  auto list = read_version_list(mirrored(content, version_list_url(services)));
  ASSERT_TRUE(list) << list.error();
  for (const char* id : {kVanillaGameVersion, kFabricGameVersion}) {
    SCOPED_TRACE(id);
    const auto entry = std::find_if(list->versions.begin(), list->versions.end(),
                                    [&](const VersionEntry& e) { return e.id == id; });
    ASSERT_NE(entry, list->versions.end());
    auto metadata = read_version_metadata(mirrored(content, entry->url));
    ASSERT_TRUE(metadata) << metadata.error();
    const Download& client = metadata->downloads.at("client");
    EXPECT_EQ(client.sha1, sha1_hex(mirrored(content, client.url)));
    int natives = 0;
    for (const Library& library : metadata->libraries) {
      // ASSERT stops this version at the first library whose rules reject it, before its downloads
      // are dereferenced.
      ASSERT_TRUE(rules_allow(library.rules)) << library.name;
      const Download& artifact = *library.downloads->artifact;
      EXPECT_EQ(artifact.sha1, sha1_hex(mirrored(content, artifact.url))) << library.name;
      if (const auto classifier = natives_classifier(library)) {
        const Download& jar = library.downloads->classifiers->at(*classifier);
        EXPECT_EQ(jar.sha1, sha1_hex(mirrored(content, jar.url))) << library.name;
        ++natives;
      }
    }
    // Exactly one library per version carries a natives classifier.
    EXPECT_EQ(natives, 1);
    EXPECT_EQ(metadata->assetIndex.sha1, sha1_hex(mirrored(content, metadata->assetIndex.url)));
    auto assets = read_asset_objects(mirrored(content, metadata->assetIndex.url));
    ASSERT_TRUE(assets) << assets.error();
    ASSERT_FALSE(assets->objects.empty());
    for (const auto& [name, object] : assets->objects) {
      const std::string url =
          "https://" + services.asset_host + "/" + object.hash.substr(0, 2) + "/" + object.hash;
      const std::string& bytes = mirrored(content, url);
      EXPECT_EQ(object.hash, sha1_hex(bytes)) << name;
      EXPECT_EQ(object.size, bytes.size()) << name;
    }
  }
  auto fabric = read_fabric_profile(
      mirrored(content, fabric_profile_url(services, kFabricGameVersion, kFabricLoaderVersion)));
  ASSERT_TRUE(fabric) << fabric.error();
  ASSERT_FALSE(fabric->libraries.empty());
  // Loader libraries are only required to be present and non-empty; their digests are not checked
  // here.
  for (const Library& library : fabric->libraries)
    EXPECT_FALSE(mirrored(content, library_url(*library.url, maven_path(library.name))).empty())
        << library.name;
}

TEST_F(DemoContentTest, UpdateRecordVerifiesAndIsNewerOnlyWhenAsked) {
  const UpdateSettings demo_hosts{std::string(kOrigin) + std::string(kUpdateRecordPath), {"127.0.0.1"}};
  const auto record_of = [](const Json& json) {
    return read_portable_update(json.dump(), "https://127.0.0.1:47443/updates");
  };

  const DemoContent current = build();
  auto plain = record_of(current.update_record);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(validate_portable_update(*plain, demo_hosts));
  EXPECT_EQ(plain->version, "0.6.3");
  // Without newer_update, no newer record is built.
  EXPECT_FALSE(current.newer_update_record);

  testing::TempDir dir;
  // About 1.2 MB, so the size and digest checks run on more than a few bytes.
  const std::string binary = std::string(1'200'000, 'x') + "launcher";
  testing::write_file(dir / "velk-launcher", binary);
  ContentInput newer_input;
  newer_input.newer_update = true;
  newer_input.update_binary = dir / "velk-launcher";
  const DemoContent newer = build(newer_input);
  ASSERT_TRUE(newer.newer_update_record);
  auto record = record_of(*newer.newer_update_record);
  ASSERT_TRUE(record);
  EXPECT_TRUE(validate_portable_update(*record, demo_hosts));
  // The newer record takes the next patch number after the running 0.6.3.
  EXPECT_EQ(record->version, "0.6.4");
  EXPECT_EQ(record->size, binary.size());
  EXPECT_EQ(record->sha256, sha256_hex(binary));
  EXPECT_EQ(*newer.files.at(newer.newer_binary_path).bytes, binary);
  // A record signed for other hosts than the build trusts is refused.
  EXPECT_FALSE(validate_portable_update(*record, {demo_hosts.record_url, {"api.zorvek.example"}}));
}

TEST(NextPatchVersionTest, AddsOneToThePatchNumber) {
  const std::pair<std::string, std::string> cases[] = {
      {"0.6.3", "0.6.4"}, {"1.9.99", "1.9.100"}, {"0.6", "0.6"}, {"0.6.3-beta", "0.6.3-beta"}};
  for (const auto& [version, next] : cases) EXPECT_EQ(next_patch_version(version), next) << version;
}

}  // namespace
}  // namespace velk::demo
