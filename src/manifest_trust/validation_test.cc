/*
 * Tests manifest validation with a manifest that passes every rule and is signed with the
 * development key. One change per case must produce an exact first error, or must still pass at
 * the rule boundaries. The error cases mutate after signing, so each expected content error shows
 * that content rules run before the signature. An end-to-end test signs a fixture with the signing
 * tool, reads it back and reshapes the JSON. A tampered value read back must fail only on the
 * signature.
 */
#include "manifest_trust/validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "manifest_trust/canonical_json.h"
#include "manifest_trust/signature.h"
#include "manifest_trust/testdata/manifest_fixture.h"
#include "testing/dev_signer.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

// Builds a managed mod with a valid digest and an https URL built from the path, so it passes the
// file rules unchanged.
ManifestFile file_at(std::string path) {
  ManifestFile file;
  file.path = std::move(path);
  file.size = 3;
  file.sha256 = std::string(64, 'a');
  file.url = "https://cdn.zorvek.example/" + file.path;
  file.type = "mod";
  file.policy = "managed";
  return file;
}

// The file order is relied on by index: 0 is a managed mod, 1 is an optional default-enabled
// resource pack, and 2 is an editable config kept with preserve. The memory is 2048/4096/8192, in
// order.
ProfileManifest valid_manifest() {
  ProfileManifest m;
  m.schemaVersion = 1;
  m.profileId = "survival";
  m.profileVersion = "2026.12.1";
  m.publishedAt = "2026-12-01T00:00:00Z";
  m.channel = "stable";
  m.minecraftVersion = "1.20.1";
  m.loader = {"fabric", "0.14.21"};
  JavaDownload java;
  java.id = "temurin-17-linux";
  java.platform = {"linux", "x86_64"};
  java.url = "https://cdn.zorvek.example/java.tar.gz";
  java.sha256 = std::string(64, 'b');
  java.size = 100;
  java.archive = "tar.gz";
  java.executablePath = "bin/java";
  java.vendor = "Eclipse";
  java.releaseName = "jdk-17";
  m.java = {17, "temurin", "temurin-17", {java}};
  m.server = {"play.zorvek.example", 25565, false};
  m.memory = {2048, 4096, 8192};
  m.files.push_back(file_at("mods/a.jar"));
  ManifestFile pack = file_at("resourcepacks/pack.zip");
  pack.type = "resource_pack";
  pack.policy = "optional";
  pack.defaultEnabled = true;
  m.files.push_back(pack);
  ManifestFile config = file_at("config/options.txt");
  config.type = "config";
  config.policy = "preserve";
  config.userEditable = true;
  m.files.push_back(config);
  m.allowedExtraFiles = {"options.txt"};
  m.protectedDirectories = {"mods"};
  m.compatibility = {{"any", "x86_64"}};
  m.updatePolicy = {true, true, false};
  return m;
}

// Signs the canonical serialization, so any later change to envelope.manifest that keeps the
// content valid fails only on the signature.
SignedManifest sign(const ProfileManifest& manifest) {
  SignedManifest envelope;
  envelope.manifest = manifest;
  envelope.algorithm = "Ed25519";
  envelope.keyId = "velk-dev-key";
  envelope.signature =
      testing::base64_of(testing::ed25519_sign(VELK_DEV_KEY_FILE, serialize_profile_manifest(manifest)));
  return envelope;
}

class ValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a development key file nothing can be signed, so every test here is skipped.
    if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
  }
};

TEST_F(ValidationTest, SignedManifestPasses) {
  EXPECT_TRUE(validate_signed_manifest(sign(valid_manifest())));
}

// The whole LauncherError is compared, so the message text and its subject path must match
// exactly.
TEST_F(ValidationTest, ContentRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(SignedManifest&)> change;
    LauncherError error;
  };
  auto manifest_error = [](const char* text) { return LauncherError::manifest(text); };
  const Case cases[] = {
      {"lower-case algorithm", [](SignedManifest& e) { e.algorithm = "ed25519"; },
       manifest_error("Неподдерживаемая схема или алгоритм")},
      {"schema 2 before a bad id",
       [](SignedManifest& e) {
         // Both fields are bad; the schema message shows the combined algorithm and schema check
         // runs before the id length.
         e.manifest.schemaVersion = 2;
         e.manifest.profileId = "x";
       },
       manifest_error("Неподдерживаемая схема или алгоритм")},
      {"1-byte id", [](SignedManifest& e) { e.manifest.profileId = "x"; },
       manifest_error("Некорректный ID профиля")},
      {"65-byte id", [](SignedManifest& e) { e.manifest.profileId = std::string(65, 'p'); },
       manifest_error("Некорректный ID профиля")},
      {"33 Cyrillic letters",
       [](SignedManifest& e) {
         // 33 letters of 2 bytes each are 66 bytes, over the 64-byte limit.
         e.manifest.profileId.clear();
         for (int i = 0; i < 33; ++i) e.manifest.profileId += "ж";
       },
       manifest_error("Некорректный ID профиля")},
      {"memory out of order",
       [](SignedManifest& e) {
         // The minimum of 4096 is above the recommended 2048.
         e.manifest.memory = {4096, 2048, 8192};
       },
       manifest_error("Некорректные границы памяти")},
      {"recommended above maximum",
       [](SignedManifest& e) {
         // The recommended 8192 is above the maximum of 4096.
         e.manifest.memory = {1024, 8192, 4096};
       },
       manifest_error("Некорректные границы памяти")},
      {"unsafe path", [](SignedManifest& e) { e.manifest.files[0].path = "mods/../x.jar"; },
       LauncherError::unsafe_path("mods/../x.jar")},
      {"short digest", [](SignedManifest& e) { e.manifest.files[0].sha256 = std::string(63, 'a'); },
       manifest_error("Некорректный SHA-256: mods/a.jar")},
      {"non-hex digest", [](SignedManifest& e) { e.manifest.files[0].sha256 = std::string(63, 'a') + "g"; },
       manifest_error("Некорректный SHA-256: mods/a.jar")},
      {"no URL", [](SignedManifest& e) { e.manifest.files[0].url = "a.jar"; },
       manifest_error("Некорректный URL: mods/a.jar")},
      {"http URL", [](SignedManifest& e) { e.manifest.files[0].url = "http://cdn.zorvek.example/a.jar"; },
       manifest_error("Разрешён только HTTPS: mods/a.jar")},
      {"file URL", [](SignedManifest& e) { e.manifest.files[0].url = "file:///etc/passwd"; },
       manifest_error("Разрешён только HTTPS: mods/a.jar")},
      {"duplicate by case",
       [](SignedManifest& e) {
         // The first file becomes "mods/A.jar", which normalizes the same as the appended
         // "mods/a.jar", so the later file is named.
         e.manifest.files[0].path = "mods/A.jar";
         e.manifest.files.push_back(file_at("mods/a.jar"));
       },
       manifest_error("Повтор пути: mods/a.jar")},
      {"optional config",
       [](SignedManifest& e) {
         // userEditable is cleared so that the only rule left to break is the optional-kind rule
         // for a config.
         e.manifest.files[2].policy = "optional";
         e.manifest.files[2].userEditable.reset();
       },
       manifest_error("Опциональным может быть только JAR-мод или ZIP-ресурспак: config/options.txt")},
      {"optional mod outside mods/",
       [](SignedManifest& e) {
         // The folder prefix is case-sensitive, so "Mods/" is not "mods/", even though ".jar"
         // matches.
         e.manifest.files[0].path = "Mods/a.jar";
         e.manifest.files[0].policy = "optional";
       },
       manifest_error("Опциональным может быть только JAR-мод или ZIP-ресурспак: Mods/a.jar")},
      {"optional pack that is no zip",
       [](SignedManifest& e) { e.manifest.files[1].path = "resourcepacks/p.jar"; },
       manifest_error("Опциональным может быть только JAR-мод или ZIP-ресурспак: resourcepacks/p.jar")},
      {"defaultEnabled on a managed file",
       [](SignedManifest& e) { e.manifest.files[0].defaultEnabled = false; },
       manifest_error("defaultEnabled разрешён только для опционального файла: mods/a.jar")},
      {"userEditable on a mod",
       [](SignedManifest& e) {
         // The policy is set to preserve so that only the config-only rule for userEditable fails.
         e.manifest.files[0].userEditable = true;
         e.manifest.files[0].policy = "preserve";
       },
       manifest_error("userEditable разрешён только для конфигов: mods/a.jar")},
      {"editable config not preserved", [](SignedManifest& e) { e.manifest.files[2].policy = "managed"; },
       manifest_error("Изменяемый конфиг должен использовать policy=preserve: config/options.txt")},
      {"protected config preserved", [](SignedManifest& e) { e.manifest.files[2].userEditable = false; },
       manifest_error("Защищённый конфиг не может использовать policy=preserve: config/options.txt")},
      {"Java executable path",
       [](SignedManifest& e) { e.manifest.java.downloads[0].executablePath = "/bin/java"; },
       LauncherError::unsafe_path("/bin/java")},
      {"Java digest", [](SignedManifest& e) { e.manifest.java.downloads[0].sha256 = "00"; },
       manifest_error("Некорректный SHA-256 Java: temurin-17-linux")},
      {"Java URL", [](SignedManifest& e) { e.manifest.java.downloads[0].url = "java.tar.gz"; },
       manifest_error("Некорректный URL Java: temurin-17-linux")},
      {"Java http", [](SignedManifest& e) { e.manifest.java.downloads[0].url = "http://a.example/j.tar.gz"; },
       manifest_error("Для Java разрешён только HTTPS: temurin-17-linux")},
      {"allowed extra file", [](SignedManifest& e) { e.manifest.allowedExtraFiles.push_back("C:/x"); },
       LauncherError::unsafe_path("C:/x")},
      {"protected directory", [](SignedManifest& e) { e.manifest.protectedDirectories.push_back("mods/"); },
       LauncherError::unsafe_path("mods/")},
      {"files before Java",
       [](SignedManifest& e) {
         // Both are bad; the file error wins because files are checked before Java downloads.
         e.manifest.java.downloads[0].url = "java.tar.gz";
         e.manifest.files[1].url = "ftp://a.example/p.zip";
       },
       manifest_error("Разрешён только HTTPS: resourcepacks/pack.zip")},
      {"file error before a bad signature",
       [](SignedManifest& e) {
         // Content errors come before the signature check, so the bad signature is never looked
         // at.
         e.signature = "AAAA";
         e.manifest.files[0].url = "a.jar";
       },
       manifest_error("Некорректный URL: mods/a.jar")},
      {"content changed after signing", [](SignedManifest& e) { e.manifest.channel = "beta"; },
       LauncherError::manifest_signature()},
      {"unknown key id", [](SignedManifest& e) { e.keyId = "Velk-dev-key"; },
       LauncherError::manifest_signature()},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly signed valid manifest, so changes do not carry over between
    // cases.
    SignedManifest envelope = sign(valid_manifest());
    c.change(envelope);
    const Status status = validate_signed_manifest(envelope);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name << ": " << display_text(status.error());
  }
}

// Each manifest is signed after its change, so a failure here can only come from a content rule.
TEST_F(ValidationTest, BoundaryValuesPass) {
  struct Case {
    const char* name;
    std::function<void(ProfileManifest&)> change;
  };
  const Case cases[] = {
      {"2-byte id", [](ProfileManifest& m) { m.profileId = "ab"; }},
      {"64-byte id", [](ProfileManifest& m) { m.profileId = std::string(64, 'p'); }},
      {"32 Cyrillic letters",
       [](ProfileManifest& m) {
         m.profileId.clear();
         // 32 two-byte letters are exactly 64 bytes, the upper limit.
         for (int i = 0; i < 32; ++i) m.profileId += "ж";
       }},
      {"equal memory bounds",
       [](ProfileManifest& m) {
         // Equal bounds satisfy both <= comparisons.
         m.memory = {2048, 2048, 2048};
       }},
      {"upper-case digest", [](ProfileManifest& m) { m.files[0].sha256 = std::string(64, 'F'); }},
      {"optional upper-case .JAR",
       [](ProfileManifest& m) {
         // Only the extension is matched case-insensitively, so an upper-case ".JAR" is allowed.
         m.files[0].path = "mods/a.JAR";
         m.files[0].policy = "optional";
       }},
      {"Optional is an ordinary policy",
       [](ProfileManifest& m) {
         // "Optional" is not "optional", so no optional-kind rule applies. userEditable is cleared
         // because the policy is no longer preserve.
         m.files[2].policy = "Optional";
         m.files[2].userEditable.reset();
       }},
      {"upper-case Java scheme",
       [](ProfileManifest& m) { m.java.downloads[0].url = "HTTPS://cdn.zorvek.example/j"; }},
      {"non-editable config",
       [](ProfileManifest& m) {
         // A non-editable config may use any policy other than preserve.
         m.files[2].userEditable = false;
         m.files[2].policy = "managed";
       }},
  };
  for (const Case& c : cases) {
    ProfileManifest manifest = valid_manifest();
    c.change(manifest);
    const Status status = validate_signed_manifest(sign(manifest));
    EXPECT_TRUE(status) << c.name << ": " << (status ? "" : display_text(status.error()));
  }
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// A manifest signed by the development tool reads and validates end to end;
// the signature covers the parsed values, not the received text.
TEST_F(ValidationTest, SignedByTheToolValidatesEndToEnd) {
  // The tool is given the embedded key set so that it checks the key it signs with against the set
  // this build trusts.
  testing::TempDir dir;
  const std::string manifest_path =
      (fixtures::manifest_fixture_path().parent_path() / "valid_manifest.json").string();
  testing::write_file(dir / "trusted-keys.json", std::string(embedded_trusted_keys()));
  const auto signed_run =
      testing::run_process(dir / "sign", VELK_SIGN_TOOL,
                           {"sign", "--key", VELK_DEV_KEY_FILE, "--key-id", "velk-dev-key", "--trusted-keys",
                            dir / "trusted-keys.json", "--in", manifest_path});
  ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
  // The tool's standard output is the signed envelope as JSON.
  const nlohmann::json envelope = nlohmann::json::parse(signed_run.out);

  // Reads the envelope the way the launcher receives it: under "envelope", along with a command
  // name.
  auto read = read_signed_manifest("prepare_profile", {{"envelope", envelope}});
  ASSERT_TRUE(read) << read.error();
  const Status valid = validate_signed_manifest(*read);
  EXPECT_TRUE(valid) << (valid ? "" : display_text(valid.error()));

  // Reordered, re-escaped and with other unknown members: the same signed bytes.
  nlohmann::json reshaped = envelope;
  // Removing members the reader does not keep, adding an unknown member, and re-indenting with
  // dump(4) leave the parsed values unchanged, so the canonical bytes and the signature still
  // match.
  reshaped["manifest"].erase("publisherNotes");
  reshaped["manifest"]["files"][2].erase("description");
  reshaped["manifest"]["extra"] = {1, 2, 3};
  auto reread = read_signed_manifest("launch_minecraft",
                                     nlohmann::json::parse(nlohmann::json{{"envelope", reshaped}}.dump(4)));
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_TRUE(validate_signed_manifest(*reread));

  nlohmann::json changed = envelope;
  // The reader accepts the changed port, since it is well-formed, but the canonical bytes change,
  // so only the signature check refuses it.
  changed["manifest"]["server"]["port"] = 25566;
  auto tampered = read_signed_manifest("prepare_profile", {{"envelope", changed}});
  ASSERT_TRUE(tampered);
  const Status refused = validate_signed_manifest(*tampered);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), LauncherError::manifest_signature());
}

}  // namespace
}  // namespace velk
