// Runs the built velk-sign as a process, the way developers and scripts use it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "manifest_trust/base64.h"
#include "manifest_trust/canonical_json.h"
#include "manifest_trust/manifest.h"
#include "manifest_trust/signature.h"
#include "manifest_trust/testdata/manifest_fixture.h"
#include "manifest_trust/validation.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

struct ToolRun : testing::ProcessRun {};

// Runs velk-sign with `args`, `input` as its standard input.
ToolRun run_tool(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  return {testing::run_process(dir.path() / "run", VELK_SIGN_TOOL, args, input)};
}

std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

std::string text_from_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  return {bytes.begin(), bytes.end()};
}

std::optional<nlohmann::json> read_testdata(const std::string& name) {
  std::ifstream in(std::string(VELK_TESTDATA_DIR) + "/ed25519/" + name);
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

// Runs `verify` and checks that the printed word agrees with the exit code.
bool tool_verifies(const TempDir& dir, std::string_view key_hex, std::string_view message_hex,
                   std::string_view signature_hex) {
  const ToolRun run =
      run_tool(dir, {"verify", encode_base64(from_hex(key_hex)), encode_base64(from_hex(signature_hex))},
               text_from_hex(message_hex));
  EXPECT_TRUE((run.exit_code == 0 && run.out == "valid\n") || (run.exit_code == 1 && run.out == "invalid\n"))
      << "exit " << run.exit_code << ", output " << run.out << run.err;
  return run.exit_code == 0;
}

class VelkSignTest : public ::testing::Test {
 protected:
  static void require_dev_key() {
    if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "this build embeds no development key";
  }

  // sign with the development key for the key set this build embeds; `more` follows.
  std::vector<std::string> sign_args(std::vector<std::string> more = {}) {
    const fs::path keys = dir_.path() / "trusted-keys.json";
    if (!fs::exists(keys)) std::ofstream(keys, std::ios::binary) << embedded_trusted_keys();
    std::vector<std::string> args = {"sign",         "--key",          VELK_DEV_KEY_FILE, "--key-id",
                                     "velk-dev-key", "--trusted-keys", keys.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  TempDir dir_;
};

TEST_F(VelkSignTest, VerifyAgreesWithWycheproof) {
  VELK_REQUIRE_TEST_DATA(VELK_TESTDATA_DIR "/ed25519/ed25519_test.json");
  auto doc = read_testdata("ed25519_test.json");
  ASSERT_TRUE(doc) << "cannot read the Wycheproof vectors under " VELK_TESTDATA_DIR "/ed25519";
  // A handful of each result, spread over the groups.
  int valid = 0, invalid = 0;
  for (const auto& group : (*doc)["testGroups"]) {
    const auto key = group["publicKey"]["pk"].get<std::string>();
    for (const auto& test : group["tests"]) {
      const bool expected = test["result"] == "valid";
      int& taken = expected ? valid : invalid;
      if (taken >= 6 || test["tcId"].get<int>() % 7 != 0) continue;
      ++taken;
      EXPECT_EQ(tool_verifies(dir_, key, test["msg"].get<std::string>(), test["sig"].get<std::string>()),
                expected)
          << "tcId " << test["tcId"];
    }
  }
  EXPECT_EQ(valid, 6);
  EXPECT_EQ(invalid, 6);
}

TEST_F(VelkSignTest, VerifyAgreesWithSpeccheckTable) {
  VELK_REQUIRE_TEST_DATA(VELK_TESTDATA_DIR "/ed25519/cases.json");
  auto doc = read_testdata("cases.json");
  ASSERT_TRUE(doc) << "cannot read the speccheck cases under " VELK_TESTDATA_DIR "/ed25519";
  // The reasons are in ed25519_test.cc.
  const bool accepted[12] = {true, true, true, true, false, false, false, false, false, false, false, false};
  ASSERT_EQ(doc->size(), std::size(accepted));
  for (size_t i = 0; i < doc->size(); ++i) {
    const auto& c = (*doc)[i];
    EXPECT_EQ(tool_verifies(dir_, c["pub_key"].get<std::string>(), c["message"].get<std::string>(),
                            c["signature"].get<std::string>()),
              accepted[i])
        << "case " << i;
  }
}

TEST_F(VelkSignTest, SignBytesThenVerifyWithPublicKey) {
  require_dev_key();
  const ToolRun key = run_tool(dir_, {"public-key", "--key", VELK_DEV_KEY_FILE});
  ASSERT_EQ(key.exit_code, 0) << key.err;
  ASSERT_EQ(key.out.size(), 45u);  // 44 characters and a line end
  const std::string public_key = key.out.substr(0, 44);
  EXPECT_EQ(nlohmann::json::parse(embedded_trusted_keys())["keys"][0]["publicKeyRawBase64"], public_key);

  // Bytes signed as they are: a NUL, a line end and no final newline.
  const std::string message("record\0with\nbytes", 17);
  const ToolRun signed_run = run_tool(dir_, {"sign-bytes", "--key", VELK_DEV_KEY_FILE}, message);
  ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
  ASSERT_EQ(signed_run.out.size(), 89u);
  const std::string signature = signed_run.out.substr(0, 88);
  EXPECT_TRUE(verify_trusted_signature("velk-dev-key", "Ed25519", message, signature));

  const ToolRun good = run_tool(dir_, {"verify", public_key, signature}, message);
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, "valid\n");

  std::string tampered = message;
  tampered[0] = 'R';
  const ToolRun bad = run_tool(dir_, {"verify", public_key, signature}, tampered);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "invalid\n");

  // The strict Base64 rule applies to the tool's arguments too.
  const ToolRun unpadded = run_tool(dir_, {"verify", public_key, signature.substr(0, 86)}, message);
  EXPECT_EQ(unpadded.exit_code, 1);
  EXPECT_EQ(unpadded.out, "invalid\n");
}

// A manifest that passes every content rule of the launcher.
std::string valid_manifest_text() {
  return read_file(fixtures::manifest_fixture_path().parent_path() / "valid_manifest.json");
}

TEST_F(VelkSignTest, SignWritesEnvelopeOverCanonicalBytes) {
  require_dev_key();
  const std::string manifest_text = valid_manifest_text();
  ASSERT_FALSE(manifest_text.empty());
  const fs::path in = dir_.path() / "manifest.json", out = dir_.path() / "envelope.json";
  std::ofstream(in, std::ios::binary) << manifest_text;

  const ToolRun run = run_tool(dir_, sign_args({"--in", in.string(), "--out", out.string()}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string envelope_text = read_file(out);
  const auto envelope = nlohmann::ordered_json::parse(envelope_text);
  std::vector<std::string> members;
  for (const auto& [name, value] : envelope.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"manifest", "signature", "algorithm", "keyId"}));
  EXPECT_EQ(envelope["manifest"], nlohmann::ordered_json::parse(manifest_text));
  EXPECT_EQ(envelope["algorithm"], "Ed25519");
  EXPECT_EQ(envelope["keyId"], "velk-dev-key");
  EXPECT_EQ(envelope_text, envelope.dump(2) + "\n");

  auto manifest = read_profile_manifest_value(nlohmann::json::parse(manifest_text));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_TRUE(verify_trusted_signature("velk-dev-key", "Ed25519", serialize_profile_manifest(*manifest),
                                       envelope["signature"].get<std::string>()));

  // The same from standard input to standard output.
  const ToolRun piped = run_tool(dir_, sign_args(), manifest_text);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  const auto piped_envelope = nlohmann::json::parse(piped.out);
  EXPECT_EQ(piped_envelope["keyId"], "velk-dev-key");
  EXPECT_EQ(piped_envelope["signature"], envelope["signature"]);
}

TEST_F(VelkSignTest, SignReportsTheReaderMessage) {
  require_dev_key();
  const nlohmann::json incomplete = {{"schemaVersion", 1}};
  const auto expected = read_profile_manifest_value(incomplete);
  ASSERT_FALSE(expected);
  const ToolRun run = run_tool(dir_, sign_args(), incomplete.dump());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(expected.error()), std::string::npos) << run.err;

  const ToolRun not_json = run_tool(dir_, sign_args(), "{\"schemaVersion\": ");
  EXPECT_EQ(not_json.exit_code, 1);
  EXPECT_EQ(not_json.out, "");
}

// What every launcher would refuse is not signed: the launcher's own text, nothing written.
TEST_F(VelkSignTest, SignRefusesWhatTheLauncherRefuses) {
  require_dev_key();
  const nlohmann::json valid = nlohmann::json::parse(valid_manifest_text());
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"http file URL",
       [](nlohmann::json& m) {
         m["files"][0]["url"] = "http://cdn.zorvek.example/files/zorvek-core-1.4.0.jar";
       },
       "Некорректный манифест: Разрешён только HTTPS: mods/zorvek-core.jar"},
      {"optional config",
       [](nlohmann::json& m) {
         m["files"][2]["path"] = "config/x.toml";
         m["files"][2]["policy"] = "optional";
         m["files"][2].erase("userEditable");
       },
       "Некорректный манифест: Опциональным может быть только JAR-мод или ZIP-ресурспак: config/x.toml"},
      {"unsafe path", [](nlohmann::json& m) { m["files"][1]["path"] = "../mods/minimap.jar"; },
       "Небезопасный путь в манифесте: ../mods/minimap.jar"},
      {"http Java download",
       [](nlohmann::json& m) { m["java"]["downloads"][0]["url"] = "http://cdn.zorvek.example/java.tar.gz"; },
       "Некорректный манифест: Для Java разрешён только HTTPS: openjdk-17-linux"},
      {"memory bounds", [](nlohmann::json& m) { m["memory"]["minimumMb"] = 8193; },
       "Некорректный манифест: Некорректные границы памяти"},
  };
  const fs::path out = dir_.path() / "envelope.json";
  for (const Case& c : cases) {
    nlohmann::json manifest = valid;
    c.change(manifest);
    // The launcher's validation gives this very text for the same manifest.
    auto read = read_profile_manifest_value(manifest);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    const Status launcher = validate_signed_manifest({*read, "", "Ed25519", "velk-dev-key"});
    ASSERT_FALSE(launcher) << c.name;
    EXPECT_EQ(display_text(launcher.error()), c.error) << c.name;

    const ToolRun run = run_tool(dir_, sign_args({"--out", out.string()}), manifest.dump());
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_EQ(run.err, "velk-sign: " + c.error + "\n") << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

// The profile id, a Java download's id and the profile version name folders: each passes every
// content rule, but a launcher refuses an unsafe one when it prepares or launches the profile.
TEST_F(VelkSignTest, SignRefusesANameThatCannotBeAFolder) {
  require_dev_key();
  const nlohmann::json valid = nlohmann::json::parse(valid_manifest_text());
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"profile id ..", [](nlohmann::json& m) { m["profileId"] = ".."; },
       "Небезопасный путь в манифесте: .."},
      {"Java id with a backslash", [](nlohmann::json& m) { m["java"]["downloads"][0]["id"] = "jdk\\17"; },
       "Небезопасный путь в манифесте: jdk\\17"},
      {"empty profile version", [](nlohmann::json& m) { m["profileVersion"] = ""; },
       "Не удалось подготовить Minecraft: Небезопасный путь в метаданных: "},
      {"profile version ..", [](nlohmann::json& m) { m["profileVersion"] = ".."; },
       "Не удалось подготовить Minecraft: Небезопасный путь в метаданных: .."},
  };
  const fs::path out = dir_.path() / "envelope.json";
  for (const Case& c : cases) {
    nlohmann::json manifest = valid;
    c.change(manifest);
    const ToolRun run = run_tool(dir_, sign_args({"--out", out.string()}), manifest.dump());
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_EQ(run.err, "velk-sign: " + c.error + "\n") << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // A name with folders in it is still one relative path.
  nlohmann::json nested = valid;
  nested["profileVersion"] = "2026/12.1";
  EXPECT_EQ(run_tool(dir_, sign_args({"--out", out.string()}), nested.dump()).exit_code, 0);
}

// A manifest whose loader the launcher cannot install passes every content rule, but every
// launch of it fails; so does one whose versions cannot stand in the loader's download URLs.
// sign refuses both with the text each player would see.
TEST_F(VelkSignTest, SignTakesOnlyALoaderTheLauncherInstalls) {
  require_dev_key();
  const nlohmann::json valid = nlohmann::json::parse(valid_manifest_text());
  const fs::path out = dir_.path() / "envelope.json";
  const std::string unsupported = "Не удалось подготовить Minecraft: Загрузчик ";
  const std::string bad_version = "Не удалось подготовить Minecraft: Недопустимая версия в адресе загрузки: ";
  struct Case {
    std::string type, version, minecraft;
    std::string refusal;  // "": signed
  };
  const Case cases[] = {
      {"vanilla", "", "1.20.1", ""},
      {"fabric", "0.14.21", "1.20.1", ""},
      {"neoforge", "21.1.77", "1.20.1", ""},
      {"vanilla", "0.14/21", "1.20.1", ""},  // vanilla downloads no loader
      {"forge", "47.2.0", "1.20.1", unsupported + "forge пока не поддерживается desktop resolver"},
      {"Fabric", "0.14.21", "1.20.1", unsupported + "Fabric пока не поддерживается desktop resolver"},
      {"", "0.14.21", "1.20.1", unsupported + " пока не поддерживается desktop resolver"},
      {"fabric", "", "1.20.1", bad_version},
      {"fabric", "0.14/21", "1.20.1", bad_version + "0.14/21"},
      {"fabric", "..", "1.20.1", bad_version + ".."},
      {"fabric", "0.14?x", "1.20.1", bad_version + "0.14?x"},
      {"fabric", "a%20b", "1.20.1", bad_version + "a%20b"},
      {"fabric", "0.14.21", "1.20/1", bad_version + "1.20/1"},
      {"neoforge", "21.1/77", "1.20.1", bad_version + "21.1/77"},
      {"neoforge", "", "1.20.1", bad_version},
  };
  for (const Case& c : cases) {
    const std::string label = c.type + " " + c.version + " for " + c.minecraft;
    nlohmann::json manifest = valid;
    manifest["loader"] = {{"type", c.type}, {"version", c.version}};
    manifest["minecraftVersion"] = c.minecraft;
    fs::remove(out);
    const ToolRun run = run_tool(dir_, sign_args({"--out", out.string()}), manifest.dump());
    EXPECT_EQ(run.exit_code, c.refusal.empty() ? 0 : 1) << label << ": " << run.err;
    EXPECT_EQ(fs::exists(out), c.refusal.empty()) << label;
    if (!c.refusal.empty()) EXPECT_EQ(run.err, "velk-sign: " + c.refusal + "\n") << label;
  }
}

// What sign wrote is no input for it: it says so rather than naming a field of the manifest.
TEST_F(VelkSignTest, SignSaysThatAnEnvelopeIsNoManifest) {
  require_dev_key();
  const fs::path manifest = dir_.path() / "manifest.json", envelope = dir_.path() / "envelope.json";
  std::ofstream(manifest, std::ios::binary) << valid_manifest_text();
  ASSERT_EQ(run_tool(dir_, sign_args({"--in", manifest.string(), "--out", envelope.string()})).exit_code, 0);

  const ToolRun from_file = run_tool(dir_, sign_args({"--in", envelope.string()}));
  EXPECT_EQ(from_file.exit_code, 1);
  EXPECT_EQ(from_file.err, "velk-sign: " + envelope.string() +
                               " is a signed envelope, not a manifest; sign takes the manifest itself (the "
                               "envelope's \"manifest\" member) and writes the envelope\n");
  EXPECT_EQ(from_file.out, "");
  const ToolRun piped = run_tool(dir_, sign_args(), read_file(envelope));
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.err.find("velk-sign: standard input is a signed envelope, not a manifest;"), 0u)
      << piped.err;

  // Plainly an envelope, whole or not: an object whose "manifest" holds a manifest (an object or
  // an array), or the array form, whose first element is the manifest. Other shapes get the
  // reader's own message.
  const nlohmann::json inner = nlohmann::json::parse(valid_manifest_text());
  const std::pair<nlohmann::json, bool> shapes[] = {
      {{{"manifest", inner}}, true},
      {{{"manifest", inner}, {"keyId", "velk-dev-key"}}, true},
      {nlohmann::json::array({inner, "c2ln", "Ed25519", "velk-dev-key"}), true},
      {nlohmann::json::array({inner}), true},
      // The manifest itself in its array form, which begins with the schema version.
      {{{"manifest", nlohmann::json::array({1, "zorvek-classic"})}, {"signature", "c2ln"}}, true},
      {nlohmann::json::array({nlohmann::json::array({1, "zorvek-classic"}), "c2ln", "Ed25519"}), true},
      {{{"manifest", "manifest.json"}}, false},
      {{{"envelope", {{"manifest", inner}}}}, false},
      {nlohmann::json::array({1, inner}), false},
  };
  for (const auto& [shape, envelope_like] : shapes) {
    const ToolRun run = run_tool(dir_, sign_args(), shape.dump());
    EXPECT_EQ(run.exit_code, 1) << shape.dump().substr(0, 80);
    EXPECT_EQ(run.err.find("velk-sign: standard input is a signed envelope, not a manifest;") == 0,
              envelope_like)
        << shape.dump().substr(0, 80) << ": " << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(VelkSignTest, BadUsageExitsTwo) {
  const std::vector<std::string> record = {"update-record",   "--key", "k.pem",   "--key-id", "k",
                                           "--version",       "0.7.0", "--notes", "n",        "--url",
                                           "https://a.test/x"};
  const auto record_with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = record;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The arguments, then what is wrong with them, said before the usage ("" where the usage says it).
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"verify"}, ""},
      {{"verify", "only-a-key"}, ""},
      {{"verify", "a", "b", "c"}, ""},
      {{"sign"}, "sign: --key is required"},
      {{"sign", "--key"}, "sign: --key takes a value"},
      {{"sign", "--key-id", "x"}, "sign: --key is required"},
      // No key id and no key set: none is assumed.
      {{"sign", "--key", "k.pem", "--trusted-keys", "keys.json"}, "sign: --key-id is required"},
      {{"sign", "--key", "k.pem", "--key-id", "k"}, "sign: --trusted-keys is required"},
      {record_with({"--file", "velk-launcher", "--allow-test-build-not-for-players",
                    "--allow-test-build-not-for-players"}),
       "update-record: --allow-test-build-not-for-players is given twice"},
      {{"sign", "--key", "k.pem", "--key", "k.pem"}, "sign: --key is given twice"},
      {{"sign", "--key", "k.pem", "--output", "x"}, "sign: there is no option --output"},
      {{"sign-bytes", "--key", "k.pem", "--in", "x"}, "sign-bytes: there is no option --in"},
      {{"public-key"}, "public-key: --key is required"},
      {{"keygen"}, "keygen: --out is required"},
      {{"keygen", "--public-out", "k.pub"}, "keygen: --out is required"},
      {{"trusted-keys", "--out", "keys.json"}, "trusted-keys: --public-key is required"},
      {{"trusted-keys", "--public-key", "k=k.pub", "--out", "a.json", "--out", "b.json"},
       "trusted-keys: --out is given twice"},
      {record, "update-record: --file is required"},
      {{"update-record", "--key", "k.pem", "--version", "0.7.0", "--notes", "n", "--url", "https://a.test/x",
        "--file", "velk-launcher"},
       "update-record: --key-id is required"},
      {{"update-record", "--key-id", "k", "--version", "0.7.0", "--notes", "n", "--url", "https://a.test/x",
        "--file", "velk-launcher"},
       "update-record: --key is required"},
      {{"update-record", "--key", "k.pem", "--key-id", "k", "--notes", "n", "--url", "https://a.test/x",
        "--file", "velk-launcher"},
       "update-record: --version is required"},
      {{"update-record", "--key", "k.pem", "--key-id", "k", "--version", "0.7.0", "--url", "https://a.test/x",
        "--file", "velk-launcher"},
       "update-record: --notes is required"},
      {{"update-record", "--key", "k.pem", "--key-id", "k", "--version", "0.7.0", "--notes", "n", "--file",
        "velk-launcher"},
       "update-record: --url is required"},
      {{"encrypt", "--key", "k.pem"}, ""},
  };
  for (const auto& [args, problem] : cases) {
    const ToolRun run = run_tool(dir_, args);
    EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(args);
    const size_t usage_at = run.err.find("usage:");
    EXPECT_NE(usage_at, std::string::npos) << ::testing::PrintToString(args) << run.err;
    if (problem.empty()) {
      EXPECT_EQ(usage_at, 0u) << ::testing::PrintToString(args) << run.err;
    } else {
      EXPECT_EQ(run.err.find("velk-sign: " + problem + "\n"), 0u)
          << ::testing::PrintToString(args) << run.err;
    }
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace velk
