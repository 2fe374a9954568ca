#include "manifest_trust/canonical_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "manifest_trust/canonical_json_writer.h"
#include "manifest_trust/testdata/manifest_fixture.h"

namespace velk {
namespace {

using nlohmann::json;

// Members in declaration order, one file with only its required members plus a
// few, one with every member; jvmArguments absent.
const char* const kSmallManifest = R"({
  "schemaVersion": 1, "profileId": "p", "profileVersion": "1.0",
  "publishedAt": "2024-01-01T00:00:00Z", "channel": "stable", "minecraftVersion": "1.20.4",
  "loader": {"type": "fabric", "version": "0.15.0"},
  "java": {"majorVersion": 17, "distribution": "temurin", "downloadId": "j1", "downloads": [
    {"id": "j1", "platform": {"os": "linux", "arch": "x86_64"}, "url": "https://e/j.tgz", "sha256": "aa",
     "size": 10, "archive": "tar.gz", "executablePath": "bin/java", "vendor": "V", "releaseName": "r"}]},
  "server": {"host": "h", "port": 25565, "proxyRequired": true},
  "memory": {"minimumMb": 1024, "recommendedMb": 2048, "maximumMb": 4096},
  "files": [
    {"path": "mods/a.jar", "size": 0, "sha256": "bb", "url": "https://e/a", "type": "mod", "policy": "managed",
     "displayName": "A", "userEditable": false, "platforms": []},
    {"path": "resourcepacks/b.zip", "size": 18446744073709551615, "sha256": "cc", "url": "https://e/b",
     "type": "resourcepack", "policy": "optional", "defaultEnabled": true, "displayName": "B", "version": "2",
     "description": "d", "iconUrl": "https://e/i.png", "userEditable": true,
     "platforms": [{"os": "linux", "arch": "any"}]}],
  "allowedExtraFiles": ["x"], "protectedDirectories": [], "gameArguments": ["--demo"],
  "compatibility": [{"os": "windows", "arch": "x86_64"}],
  "updatePolicy": {"quarantineUnknown": true, "verifyWhileRunning": false, "forceUpdate": true}
})";

// Written out by hand: every object's members in byte order of their keys.
const char* const kSmallManifestBytes =
    R"({"allowedExtraFiles":["x"],"channel":"stable","compatibility":[{"arch":"x86_64","os":"windows"}],)"
    R"("files":[{"displayName":"A","path":"mods/a.jar","platforms":[],"policy":"managed","sha256":"bb",)"
    R"("size":0,"type":"mod","url":"https://e/a","userEditable":false},)"
    R"({"defaultEnabled":true,"description":"d","displayName":"B","iconUrl":"https://e/i.png",)"
    R"("path":"resourcepacks/b.zip","platforms":[{"arch":"any","os":"linux"}],"policy":"optional",)"
    R"("sha256":"cc","size":18446744073709551615,"type":"resourcepack","url":"https://e/b",)"
    R"("userEditable":true,"version":"2"}],"gameArguments":["--demo"],)"
    R"("java":{"distribution":"temurin","downloadId":"j1","downloads":[{"archive":"tar.gz",)"
    R"("executablePath":"bin/java","id":"j1","platform":{"arch":"x86_64","os":"linux"},"releaseName":"r",)"
    R"("sha256":"aa","size":10,"url":"https://e/j.tgz","vendor":"V"}],"majorVersion":17},)"
    R"("jvmArguments":[],"loader":{"type":"fabric","version":"0.15.0"},)"
    R"("memory":{"maximumMb":4096,"minimumMb":1024,"recommendedMb":2048},"minecraftVersion":"1.20.4",)"
    R"("profileId":"p","profileVersion":"1.0","protectedDirectories":[],"publishedAt":"2024-01-01T00:00:00Z",)"
    R"("schemaVersion":1,"server":{"host":"h","port":25565,"proxyRequired":true},)"
    R"("updatePolicy":{"forceUpdate":true,"quarantineUnknown":true,"verifyWhileRunning":false}})";

// The canonical bytes of a manifest given as JSON text; the reader's message when it does not read.
std::string canonical_text(const json& manifest) {
  const auto read = read_profile_manifest_value(manifest);
  if (!read) return "unreadable: " + read.error();
  return serialize_profile_manifest(*read);
}

std::string canonical_text(const char* text) {
  return canonical_text(json::parse(text));
}

TEST(SerializeProfileManifest, ExactBytes) {
  EXPECT_EQ(canonical_text(kSmallManifest), kSmallManifestBytes);
}

TEST(SerializeProfileManifest, OrderWhitespaceAndUnknownMembersDoNotMatter) {
  const char* const shuffled =
      "{\"updatePolicy\":{\"forceUpdate\":true,\"verifyWhileRunning\":false,\"quarantineUnknown\":true},\n"
      "\t\"compatibility\" : [ [ \"windows\" , \"x86_64\" ] ],\"gameArguments\":[\"--demo\"],\r\n"
      "  \"protectedDirectories\":[],\"allowedExtraFiles\":[\"x\"],\"comment\":{\"ignored\":[1,2,null]},\n"
      "  \"files\":[{\"platforms\":[],\"userEditable\":false,\"displayName\":\"A\",\"policy\":\"managed\",\n"
      "    "
      "\"type\":\"mod\",\"url\":\"https://e/a\",\"sha256\":\"bb\",\"size\":0,\"path\":\"mods/"
      "a.jar\",\"x\":1},\n"
      "   "
      "{\"platforms\":[{\"arch\":\"any\",\"os\":\"linux\"}],\"userEditable\":true,\"iconUrl\":\"https://e/"
      "i.png\",\n"
      "    \"description\":\"d\",\"version\":\"2\",\"displayName\":\"B\",\"defaultEnabled\":true,\n"
      "    \"policy\":\"optional\",\"type\":\"resourcepack\",\"url\":\"https://e/b\",\"sha256\":\"cc\",\n"
      "    \"size\":18446744073709551615,\"path\":\"resourcepacks/b.zip\"}],\n"
      "  \"memory\":[1024,2048,4096],\"server\":{\"proxyRequired\":true,\"port\":25565,\"host\":\"h\"},\n"
      "  \"java\":{\"downloads\":[{\"releaseName\":\"r\",\"vendor\":\"V\",\"executablePath\":\"bin/java\",\n"
      "    \"archive\":\"tar.gz\",\"size\":10,\"sha256\":\"aa\",\"url\":\"https://e/j.tgz\",\n"
      "    \"platform\":{\"arch\":\"x86_64\",\"os\":\"linux\"},\"id\":\"j1\"}],\"downloadId\":\"j1\",\n"
      "    \"distribution\":\"temurin\",\"majorVersion\":17},\n"
      "  \"loader\":{\"version\":\"0.15.0\",\"type\":\"fabric\"},\"minecraftVersion\":\"1.20.4\",\n"
      "  \"channel\":\"stable\",\"publishedAt\":\"2024-01-01T00:00:00Z\",\"profileVersion\":\"1.0\",\n"
      "  \"profileId\":\"p\",\"schemaVersion\":1}";
  EXPECT_EQ(canonical_text(shuffled), kSmallManifestBytes);
}

TEST(SerializeProfileManifest, AbsentEqualsEmptyOrNullOptional) {
  json manifest = json::parse(kSmallManifest);
  manifest["jvmArguments"] = json::array();
  EXPECT_EQ(canonical_text(manifest), kSmallManifestBytes);

  // displayName null is the same as absent, and absent members are left out.
  json with_null = json::parse(kSmallManifest);
  json without = with_null;
  with_null["files"][0]["displayName"] = nullptr;
  without["files"][0].erase("displayName");
  const std::string bytes = canonical_text(with_null);
  EXPECT_EQ(bytes, canonical_text(without));
  EXPECT_EQ(bytes.find("\"A\""), std::string::npos);
  EXPECT_EQ(bytes.find("null"), std::string::npos);

  // Absent platforms are left out; present empty ones are [].
  without["files"][0].erase("platforms");
  EXPECT_EQ(canonical_text(without).find("\"platforms\":[],"), std::string::npos);
}

TEST(SerializeProfileManifest, TextsAreEscapedMinimally) {
  struct Case {
    std::string json_text;  // the profileId as JSON text
    std::string written;    // what the canonical bytes hold
  };
  const Case cases[] = {
      {R"("a\tb\"c\\d\u001f/e")", R"("a\tb\"c\\d\u001f/e")"},
      {R"("\b\f\n\r\u0000\u0001")", R"("\b\f\n\r\u0000\u0001")"},
      {R"("\/\u007f")", "\"/\x7f\""},
      {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},         // literal UTF-8
      {R"("caf\u00e9")", "\"caf\xc3\xa9\""},          // escaped: its UTF-8 bytes
      {R"("\ud83c\udfae")", "\"\xf0\x9f\x8e\xae\""},  // a surrogate pair
      {R"("\u2028")", "\"\xe2\x80\xa8\""},
  };
  for (const Case& c : cases) {
    json manifest = json::parse(kSmallManifest);
    manifest["profileId"] = json::parse(c.json_text);
    EXPECT_NE(canonical_text(manifest).find("\"profileId\":" + c.written + ",\"profileVersion\""),
              std::string::npos)
        << c.json_text;
  }
}

TEST(SerializeProfileManifest, FixtureRoundTrips) {
  const json fixture = fixtures::manifest_fixture_json();
  ASSERT_TRUE(fixture.is_object()) << "cannot read " << fixtures::manifest_fixture_path();
  const std::string bytes = canonical_text(fixture);
  ASSERT_EQ(bytes.rfind("{\"allowedExtraFiles\":[\"options.txt\",\"screenshots/**\"],", 0), 0u) << bytes;
  EXPECT_EQ(canonical_text(json::parse(bytes)), bytes);
}

TEST(SerializeUpdatePayload, ExactBytes) {
  EXPECT_EQ(
      serialize_update_payload("0.7.0", "Fixes.\nMore \"speed\".", "https://e/velk-0.7.0.tar.gz", "ab", 0),
      R"({"notes":"Fixes.\nMore \"speed\".","sha256":"ab","size":0,"url":"https://e/velk-0.7.0.tar.gz",)"
      R"("version":"0.7.0"})");
}

TEST(CanonicalJsonWriter, OrdersKeysByUnsignedBytesAndKeepsTheLastRepeat) {
  CanonicalJsonWriter w;
  w.begin_canonical_object();
  w.write_canonical_u64_entry("b", 1);
  w.write_canonical_str_entry("\xc3\xa9", "high byte last");
  w.write_canonical_bool_entry("ab", true);
  w.write_canonical_u64_entry("b", 2);
  w.write_canonical_str_entry("a", "prefix first");
  w.write_canonical_opt_str_entry("absent", std::nullopt);
  w.write_canonical_opt_bool_entry("maybe", false);
  w.write_canonical_string_list("list", {});
  w.write_canonical_platforms_entry("none", std::nullopt);
  w.write_canonical_platforms_entry("some", std::vector<Platform>{{"linux", "x86_64"}, {"any", "any"}});
  w.begin_canonical_key();
  w.write_canonical_string("empty");
  w.begin_canonical_value();
  w.begin_canonical_object();
  w.end_canonical_object();
  w.commit_canonical_entry();
  w.close_canonical_struct();
  EXPECT_EQ(w.output(),
            "{\"a\":\"prefix first\",\"ab\":true,\"b\":2,\"empty\":{},\"list\":[],\"maybe\":false,"
            "\"some\":[{\"arch\":\"x86_64\",\"os\":\"linux\"},{\"arch\":\"any\",\"os\":\"any\"}],"
            "\"\xc3\xa9\":\"high byte last\"}");
}

}  // namespace
}  // namespace velk
