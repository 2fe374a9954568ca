#include "minecraft/metadata_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "testing/test_data.h"

namespace velk {
namespace {

const std::string kSamples = VELK_TESTDATA_DIR "/minecraft/";

std::optional<std::string> read_sample(const std::string& name) {
  std::ifstream in(kSamples + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#define LOAD_SAMPLE(var, name)                                                       \
  VELK_REQUIRE_TEST_DATA(kSamples + (name));                                         \
  const std::optional<std::string> var = read_sample(name);                          \
  ASSERT_TRUE(var) << "cannot read the game metadata sample " << kSamples << (name); \
  static_assert(true)

template <class T>
std::string outcome(const MetadataRead<T>& result) {
  return result ? "ok" : result.error();
}

// A version document up to (not including) its closing brace; it ends at offset 104.
const std::string kMetadataStart =
    R"({"id":"1","type":"release","mainClass":"M","downloads":{},"assetIndex":{"id":"5","url":"u"},"assets":"5")";

TEST(MetadataSamples, VersionListReadsEveryEntry) {
  LOAD_SAMPLE(text, "version_manifest_v2.json");
  auto list = read_version_list(*text);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->versions.size(), 734u);
  EXPECT_EQ(list->versions.front().id, "24w09a");
  EXPECT_EQ(
      list->versions.front().url,
      "https://piston-meta.mojang.com/v1/packages/dc6fd93b4a4856000343557281a47c27192cdd3b/24w09a.json");
  EXPECT_EQ(list->versions.back().id, "rd-132211");
}

TEST(MetadataSamples, ModernVersionDocumentsRead) {
  struct Case {
    const char* file;
    const char* asset_index;
    size_t libraries, game_arguments, jvm_arguments;
  };
  const Case cases[] = {
      {"versions/1.18.2.json", "1.18", 60, 24, 9},
      {"versions/1.20.1.json", "5", 88, 28, 11},
      {"versions/1.21.1.json", "17", 97, 28, 11},
  };
  for (const Case& c : cases) {
    LOAD_SAMPLE(text, c.file);
    auto metadata = read_version_metadata(*text);
    ASSERT_TRUE(metadata) << c.file << ": " << metadata.error();
    EXPECT_EQ(metadata->type, "release") << c.file;
    EXPECT_EQ(metadata->mainClass, "net.minecraft.client.main.Main") << c.file;
    EXPECT_EQ(metadata->assetIndex.id, c.asset_index) << c.file;
    EXPECT_EQ(metadata->assets, c.asset_index) << c.file;
    EXPECT_TRUE(metadata->assetIndex.sha1 && metadata->assetIndex.size) << c.file;
    EXPECT_EQ(metadata->downloads.count("client"), 1u) << c.file;
    EXPECT_EQ(metadata->libraries.size(), c.libraries) << c.file;
    EXPECT_EQ(metadata->arguments.game.size(), c.game_arguments) << c.file;
    EXPECT_EQ(metadata->arguments.jvm.size(), c.jvm_arguments) << c.file;
  }
}

TEST(MetadataSamples, VersionDocumentKeepsLibraryDetailsAndArgumentEntries) {
  LOAD_SAMPLE(text, "versions/1.18.2.json");
  auto metadata = read_version_metadata(*text);
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->id, "1.18.2");
  const Download& client = metadata->downloads.at("client");
  EXPECT_EQ(client.sha1, "2e9a3e3107cca00d6bc9c97bf7d149cae163ef21");
  EXPECT_EQ(client.size, 20259661u);
  EXPECT_EQ(client.path, std::nullopt);

  const Library* lwjgl = nullptr;
  for (const Library& library : metadata->libraries)
    if (library.name == "org.lwjgl:lwjgl:3.2.1" && library.natives) lwjgl = &library;
  ASSERT_NE(lwjgl, nullptr);
  EXPECT_EQ(lwjgl->natives->at("osx"), "natives-macos");
  ASSERT_TRUE(lwjgl->rules && lwjgl->rules->size() == 1);
  EXPECT_EQ(lwjgl->rules->front().action, "allow");
  EXPECT_EQ(lwjgl->rules->front().os->name, "osx");
  ASSERT_TRUE(lwjgl->downloads && lwjgl->downloads->artifact && lwjgl->downloads->classifiers);
  EXPECT_EQ(lwjgl->downloads->artifact->path, "org/lwjgl/lwjgl/3.2.1/lwjgl-3.2.1.jar");
  EXPECT_EQ(lwjgl->downloads->classifiers->at("natives-macos").size, 39835u);

  LOAD_SAMPLE(modern, "versions/1.20.1.json");
  auto v1201 = read_version_metadata(*modern);
  ASSERT_TRUE(v1201) << v1201.error();
  EXPECT_EQ(v1201->arguments.game.back(), nlohmann::json::parse(R"({"rules":[{"action":"allow",
      "features":{"is_quick_play_realms":true}}],"value":["--quickPlayRealms","${quickPlayRealms}"]})"));
  EXPECT_EQ(v1201->arguments.jvm.front(), nlohmann::json::parse(R"({"rules":[{"action":"allow",
      "os":{"name":"osx"}}],"value":["-XstartOnFirstThread"]})"));
}

// Both files hold 653 line feeds and end with the top object's closing brace,
// with no line feed after it: the first byte of line 654 (667 for 1.12.2).
TEST(MetadataSamples, OldVersionDocumentsWithoutArgumentsDoNotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"versions/1.8.9.json", "missing field `arguments` at line 654 column 1"},
      {"versions/1.12.2.json", "missing field `arguments` at line 667 column 1"},
  };
  for (const auto& [file, message] : cases) {
    LOAD_SAMPLE(text, file);
    EXPECT_EQ(outcome(read_version_metadata(*text)), message) << file;
  }
}

TEST(MetadataSamples, AssetIndexReadsEveryObject) {
  LOAD_SAMPLE(text, "assets/indexes/1.12.json");
  auto index = read_asset_objects(*text);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->objects.size(), 1305u);
  const AssetObject& icon = index->objects.at("icons/icon_16x16.png");
  EXPECT_EQ(icon.hash, "5ff04807c356f1beed0b86ccf659b44b9983e3fa");
  EXPECT_EQ(icon.size, 781u);
}

TEST(MetadataSamples, FabricProfileReads) {
  LOAD_SAMPLE(text, "fabric/fabric-loader-0.14.21-1.20.1.json");
  auto profile = read_fabric_profile(*text);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  ASSERT_EQ(profile->libraries.size(), 11u);
  EXPECT_EQ(profile->libraries.front().name, "net.fabricmc:tiny-mappings-parser:0.3.0+build.17");
  EXPECT_EQ(profile->libraries.front().url, "https://maven.fabricmc.net/");
  EXPECT_FALSE(profile->libraries.front().downloads);
}

TEST(MetadataSamples, NeoForgeProfilesRead) {
  struct Case {
    const char* file;
    size_t libraries, game, jvm;
    const char* first_library;
  };
  const Case cases[] = {
      {"neoforge/21.1.77.json", 47, 10, 18, "net.fabricmc:sponge-mixin:0.15.2+mixin.0.8.7@jar"},
      {"neoforge/21.1.172.json", 47, 10, 15, "net.neoforged.fancymodloader:earlydisplay:4.0.39"},
  };
  for (const Case& c : cases) {
    LOAD_SAMPLE(text, c.file);
    auto profile = read_neoforge_profile(*text);
    ASSERT_TRUE(profile) << c.file << ": " << profile.error();
    EXPECT_EQ(profile->mainClass, "cpw.mods.bootstraplauncher.BootstrapLauncher") << c.file;
    ASSERT_EQ(profile->libraries.size(), c.libraries) << c.file;
    EXPECT_EQ(profile->libraries.front().name, c.first_library) << c.file;
    EXPECT_TRUE(profile->libraries.front().downloads->artifact->sha1) << c.file;
    EXPECT_EQ(profile->arguments.game.size(), c.game) << c.file;
    EXPECT_EQ(profile->arguments.jvm.size(), c.jvm) << c.file;
    EXPECT_EQ(profile->arguments.jvm.front(), "-Djava.net.preferIPv6Addresses=system") << c.file;
  }
}

TEST(MetadataReaders, FailuresNameTheValueAndWhereReadingStopped) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string text;
    std::string message;
  };
  const auto version_list = [](std::string_view t) { return outcome(read_version_list(t)); };
  const auto metadata = [](std::string_view t) { return outcome(read_version_metadata(t)); };
  const auto assets = [](std::string_view t) { return outcome(read_asset_objects(t)); };
  const auto fabric = [](std::string_view t) { return outcome(read_fabric_profile(t)); };
  const auto neoforge = [](std::string_view t) { return outcome(read_neoforge_profile(t)); };
  const Case cases[] = {
      // An entry without `url` makes the whole list unreadable.
      {version_list, R"({"versions":[{"id":"1.0"}]})", "missing field `url` at line 1 column 25"},
      {version_list, "{\n  \"versions\": [\n    {\"id\": \"a\"}\n  ]\n}",
       "missing field `url` at line 3 column 15"},
      {version_list, R"("x")", "invalid type: string \"x\", expected struct VersionList at line 1 column 3"},
      {version_list, "[]", "invalid length 0, expected struct VersionList with 1 element at line 1 column 2"},
      {version_list, R"({"versions":[,]})", "expected value at line 1 column 14"},
      {version_list, R"({"Versions":[]})", "missing field `versions` at line 1 column 15"},
      // Required, defaulted and repeated members of the version document.
      {metadata, kMetadataStart + "}", "missing field `arguments` at line 1 column 105"},
      {metadata, kMetadataStart + R"(,"libraries":null,"arguments":{}})",
       "invalid type: null, expected a sequence at line 1 column 121"},
      {metadata, kMetadataStart + R"(,"arguments":null})",
       "invalid type: null, expected struct Arguments at line 1 column 121"},
      {metadata, kMetadataStart + R"(,"arguments":{"game":{}}})",
       "invalid type: map, expected a sequence at line 1 column 127"},
      {metadata, kMetadataStart + R"(,"arguments":{},"assets":"6"})",
       "duplicate field `assets` at line 1 column 128"},
      // Asset objects: `size` is required and unsigned.
      {assets, R"({"objects":{"a":{"hash":"h"}}})", "missing field `size` at line 1 column 28"},
      {assets, R"({"objects":{"a":{"hash":"h","size":-1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 37"},
      {assets, R"({"objects":{"a":{"hash":"h","size":1.5}}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 38"},
      {assets, R"({"objects":{"a":{"hash":"h","size":-0}}})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 37"},
      {assets, R"({"objects":{"a":{"hash":"h","size":1e3}}})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 38"},
      {assets, R"({"objects":{"a":{"hash":"h","size":"12"}}})",
       "invalid type: string \"12\", expected u64 at line 1 column 39"},
      {assets, R"({"objects":{"a":{"hash":1,"size":1}}})",
       "invalid type: integer `1`, expected a string at line 1 column 25"},
      {assets, R"({"objects":[]})", "invalid type: sequence, expected a map at line 1 column 13"},
      // A record may be given as an array of its members in declaration order.
      {assets, R"({"objects":{"a":["h",1]}})", "ok"},
      {assets, R"({"objects":{"a":["h"]}})",
       "invalid length 1, expected struct AssetObject with 2 elements at line 1 column 21"},
      {assets, R"({"objects":{"a":["h",1,2]}})",
       "invalid length 3, expected fewer elements in array at line 1 column 25"},
      // Fabric: `libraries` is required; `arguments` is not read at all.
      {fabric, R"({"mainClass":"K"})", "missing field `libraries` at line 1 column 17"},
      {fabric, R"({"mainClass":"K","libraries":[],"arguments":5})", "ok"},
      {fabric, R"({"mainClass":"a","mainClass":"b","libraries":[]})",
       "duplicate field `mainClass` at line 1 column 28"},
      {fabric, R"({"id":"x","id":"y","mainClass":"K","libraries":[]})", "ok"},  // unknown, so not checked
      {fabric, R"({"MainClass":"K","libraries":[]})", "missing field `mainClass` at line 1 column 32"},
      {fabric, R"({"mainClass":"K","libraries":[{"name":"n","rules":[],"rules":null}]})",
       "duplicate field `rules` at line 1 column 60"},
      // NeoForge: `mainClass` is required; `arguments` defaults but is not nullable.
      {neoforge, R"({"libraries":[]})", "missing field `mainClass` at line 1 column 16"},
      {neoforge, R"({"mainClass":"M","arguments":null})",
       "invalid type: null, expected struct NeoForgeArguments at line 1 column 33"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

TEST(MetadataReaders, DefaultedAndNullOptionalMembersAreEmpty) {
  auto metadata = read_version_metadata(kMetadataStart + R"(,"arguments":{}})");
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_TRUE(metadata->libraries.empty());
  EXPECT_TRUE(metadata->arguments.game.empty() && metadata->arguments.jvm.empty());
  EXPECT_EQ(metadata->assetIndex.sha1, std::nullopt);
  EXPECT_EQ(metadata->assetIndex.size, std::nullopt);

  metadata = read_version_metadata(kMetadataStart + R"(,"arguments":{"jvm":["-a",{"value":"b"}]},
      "downloads":{"client":{"url":"c"}},
      "libraries":[{"name":"x:y:1","downloads":null,"rules":null,"natives":null,"url":null}]})");
  EXPECT_EQ(outcome(metadata), "duplicate field `downloads` at line 2 column 17");

  metadata = read_version_metadata(
      R"({"id":"1","type":"t","mainClass":"M","assetIndex":{"id":"5","url":"u"},"assets":"5",
      "downloads":{"client":{"url":"c"}},"arguments":{"jvm":["-a",{"value":"b"}]},
      "libraries":[{"name":"x:y:1","downloads":null,"rules":null,"natives":null,"url":null}]})");
  ASSERT_TRUE(metadata) << metadata.error();
  const Download& client = metadata->downloads.at("client");
  EXPECT_EQ(client.url, "c");
  EXPECT_FALSE(client.sha1 || client.size || client.path);
  ASSERT_EQ(metadata->libraries.size(), 1u);
  const Library& library = metadata->libraries[0];
  EXPECT_FALSE(library.downloads || library.rules || library.natives || library.url);
  EXPECT_TRUE(metadata->arguments.game.empty());
  EXPECT_EQ(nlohmann::json(metadata->arguments.jvm), nlohmann::json::parse(R"(["-a",{"value":"b"}])"));

  auto neoforge = read_neoforge_profile(R"({"mainClass":"M"})");
  ASSERT_TRUE(neoforge) << neoforge.error();
  EXPECT_TRUE(neoforge->libraries.empty() && neoforge->arguments.game.empty() &&
              neoforge->arguments.jvm.empty());
  neoforge = read_neoforge_profile(R"({"mainClass":"M","arguments":{"jvm":["-p"]}})");
  ASSERT_TRUE(neoforge) << neoforge.error();
  EXPECT_EQ(neoforge->arguments.jvm, std::vector<nlohmann::json>{"-p"});
  EXPECT_TRUE(neoforge->arguments.game.empty());
}

TEST(MetadataReaders, VersionEntriesKeepOnlyIdAndUrl) {
  auto list = read_version_list(
      R"({"latest":{"release":"1.20.4"},"versions":[{"id":"1.20.4","type":"release","url":"u","sha1":"s",
      "complianceLevel":1}]})");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->versions.size(), 1u);
  EXPECT_EQ(list->versions[0].id, "1.20.4");
  EXPECT_EQ(list->versions[0].url, "u");
}

TEST(MetadataReaders, MapKeyGivenTwiceKeepsTheLaterValue) {
  auto index = read_asset_objects(R"({"objects":{"a":{"hash":"1","size":1},"b":{"hash":"3","size":3},
      "a":{"hash":"2","size":2}}})");
  ASSERT_TRUE(index) << index.error();
  ASSERT_EQ(index->objects.size(), 2u);
  EXPECT_EQ(index->objects.at("a").hash, "2");
  EXPECT_EQ(index->objects.at("a").size, 2u);

  auto profile = read_fabric_profile(
      R"({"mainClass":"K","libraries":[{"name":"n","natives":{"linux":"a","linux":"b"}}]})");
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->libraries[0].natives->at("linux"), "b");
}

TEST(MetadataReaders, SizesUseTheFullUnsigned64BitRange) {
  auto index = read_asset_objects(R"({"objects":{"a":{"hash":"h","size":18446744073709551615}}})");
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->objects.at("a").size, 18446744073709551615u);
  EXPECT_EQ(outcome(read_asset_objects(R"({"objects":{"a":{"hash":"h","size":18446744073709551616}}})")),
            "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 55");
}

TEST(ReadRuleValue, ReadsTheRuleMembersWithoutAPosition) {
  auto rule = read_rule_value(nlohmann::json::parse(
      R"({"action":"allow","os":{"name":"linux","arch":"x86_64","version":"^10"},"features":{"is_demo_user":true}})"));
  ASSERT_TRUE(rule) << rule.error();
  EXPECT_EQ(rule->action, "allow");
  EXPECT_EQ(rule->os->name, "linux");
  EXPECT_EQ(rule->os->arch, "x86_64");
  EXPECT_EQ(rule->features, (std::map<std::string, bool>{{"is_demo_user", true}}));

  rule = read_rule_value(nlohmann::json::parse(R"({"action":"disallow","os":null})"));
  ASSERT_TRUE(rule) << rule.error();
  EXPECT_FALSE(rule->os || rule->features);

  const std::pair<const char*, const char*> failures[] = {
      {R"({"os":{"name":"osx"}})", "missing field `action`"},
      {R"({"action":1})", "invalid type: integer `1`, expected a string"},
      {R"({"action":"allow","features":{"a":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"action":"allow","os":"linux"})", "invalid type: string \"linux\", expected struct RuleOs"},
      {R"("allow")", "invalid type: string \"allow\", expected struct Rule"},
  };
  for (const auto& [json, message] : failures)
    EXPECT_EQ(outcome(read_rule_value(nlohmann::json::parse(json))), message) << json;
}

}  // namespace
}  // namespace velk
