// A publisher's road with the built velk-sign, run as a process: a key pair, the trusted
// key set of a release build, a signed manifest and a signed update record, each checked
// by the launcher's own readers and validation with that key set.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/update_test_support.h"
#include "downloader/file_digest.h"
#include "manifest_trust/signature.h"
#include "manifest_trust/testdata/manifest_fixture.h"
#include "manifest_trust/validation.h"
#include "portable_update/launcher_version.h"
#include "portable_update/validate.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr char kKeyId[] = "velk-release-2025";
const UpdateSettings kSettings{"https://api.velk.test/updates/portable-linux-x86_64.json",
                               {"api.velk.test", "velk.test"}};
const std::string kUpdateUrl = "https://api.velk.test/files/velk-launcher-0.7.0";

testing::ProcessRun run_tool(const TempDir& dir, const std::vector<std::string>& args) {
  return testing::run_process(dir.path() / "run", VELK_SIGN_TOOL, args);
}

std::string describe(const testing::ProcessRun& run) {
  return "exit " + std::to_string(run.exit_code) + ", stdout [" + run.out + "], stderr [" + run.err + "]";
}

std::string display_of(const Status& status) {
  return status ? "ok" : display_text(status.error());
}

// A PEM private key (and its public half) of another algorithm, which no command may use.
void write_p256_key(const fs::path& private_pem, const fs::path& public_pem) {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                     &EVP_PKEY_free);
  ASSERT_TRUE(key);
  std::unique_ptr<FILE, int (*)(FILE*)> priv(std::fopen(private_pem.c_str(), "wb"), &std::fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> pub(std::fopen(public_pem.c_str(), "wb"), &std::fclose);
  ASSERT_TRUE(priv && pub);
  ASSERT_EQ(PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  ASSERT_EQ(PEM_write_PUBKEY(pub.get(), key.get()), 1);
}

class VelkSignPublish : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }

  // keygen into `name`.pem and `name`.pub; the printed public key.
  std::string keygen(const std::string& name) {
    const auto run =
        run_tool(dir_, {"keygen", "--out", path(name + ".pem"), "--public-out", path(name + ".pub")});
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    return run.out;
  }

  // The trusted-keys document `name` for the given "<key-id>=<key name>" pairs, keygen'd first
  // where the key does not exist yet; its text.
  std::string trusted_keys_file(const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<std::string> args = {"trusted-keys"};
    for (const auto& [id, key] : keys) {
      if (!fs::exists(path(key + ".pub"))) keygen(key);
      args.insert(args.end(), {"--public-key", id + "=" + path(key + ".pub")});
    }
    args.insert(args.end(), {"--out", path(name)});
    const auto run = run_tool(dir_, args);
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    return read_file(path(name));
  }

  // A release launcher of `version` at `name` that trusts the key "release" under kKeyId.
  void write_release_launcher(const std::string& name, const std::string& version) {
    const std::string keys = trusted_keys_file("release-keys.json", {{kKeyId, "release"}});
    write_file(dir_.path() / name, testing::launcher_payload(1'200'000, version, kReleaseBuild, keys));
  }

  TempDir dir_;
};

TEST_F(VelkSignPublish, KeygenWritesAnOwnerOnlyKeyAndPrintsOnlyThePublicHalf) {
  const std::string printed = keygen("release");
  ASSERT_EQ(printed.size(), 45u) << printed;  // 44 Base64 characters and a line end
  EXPECT_EQ(read_file(path("release.pub")), printed);

  struct stat info;
  ASSERT_EQ(::stat(path("release.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string pem = read_file(path("release.pem"));
  ASSERT_NE(pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

  // The file is the key whose public half was printed, and that line is all keygen printed.
  const auto public_key = run_tool(dir_, {"public-key", "--key", path("release.pem")});
  EXPECT_EQ(public_key.exit_code, 0) << describe(public_key);
  EXPECT_EQ(public_key.out, printed);

  // A second pair is another key; an existing key file is never replaced.
  EXPECT_NE(keygen("other"), printed);
  const auto again = run_tool(dir_, {"keygen", "--out", path("release.pem")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(read_file(path("release.pem")), pem);

  // Nor is an existing file named as the public half (an earlier private key, say); nothing is written.
  const auto over = run_tool(dir_, {"keygen", "--out", path("new.pem"), "--public-out", path("release.pem")});
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_NE(over.err.find("already exists"), std::string::npos) << over.err;
  EXPECT_EQ(read_file(path("release.pem")), pem);
  EXPECT_FALSE(std::filesystem::exists(path("new.pem")));
}

TEST_F(VelkSignPublish, TrustedKeysHasTheEmbeddedShape) {
  const std::string release = keygen("release"), other = keygen("other");
  // A PEM public key serves as well as the printed line.
  const auto pem =
      testing::run_process(dir_.path() / "openssl", "openssl",
                           {"pkey", "-in", path("other.pem"), "-pubout", "-out", path("other.pub.pem")});
  ASSERT_EQ(pem.exit_code, 0) << describe(pem);

  const auto run =
      run_tool(dir_, {"trusted-keys", "--public-key", std::string(kKeyId) + "=" + path("release.pub"),
                      "--public-key", "velk-next=" + path("other.pub.pem"), "--out", path("keys.json")});
  ASSERT_EQ(run.exit_code, 0) << describe(run);
  EXPECT_EQ(run.out, "");
  const std::string document = read_file(path("keys.json"));
  EXPECT_EQ(document,
            "{\n  \"keys\": [\n    {\n      \"keyId\": \"velk-release-2025\",\n"
            "      \"algorithm\": \"Ed25519\",\n      \"publicKeyRawBase64\": \"" +
                release.substr(0, 44) +
                "\"\n    },\n    {\n      \"keyId\": \"velk-next\",\n"
                "      \"algorithm\": \"Ed25519\",\n      \"publicKeyRawBase64\": \"" +
                other.substr(0, 44) + "\"\n    }\n  ]\n}\n");
  EXPECT_TRUE(check_trusted_keys(document)) << document;

  // The development build embeds the document CMake writes for its key: the tool writes
  // the same bytes for that key.
  if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "this build embeds no development key";
  const auto dev = run_tool(dir_, {"public-key", "--key", VELK_DEV_KEY_FILE});
  ASSERT_EQ(dev.exit_code, 0) << describe(dev);
  write_file(dir_.path() / "dev.pub", dev.out);
  const auto dev_keys = run_tool(dir_, {"trusted-keys", "--public-key", "velk-dev-key=" + path("dev.pub")});
  ASSERT_EQ(dev_keys.exit_code, 0) << describe(dev_keys);
  EXPECT_EQ(dev_keys.out, embedded_trusted_keys());
}

// The release configuration embeds only a trusted-keys document: never the private key
// a publisher might name by mistake.
TEST_F(VelkSignPublish, ReleaseConfigurationTakesOnlyATrustedKeysDocument) {
  keygen("release");
  const auto keys =
      run_tool(dir_, {"trusted-keys", "--public-key", std::string(kKeyId) + "=" + path("release.pub"),
                      "--out", path("keys.json")});
  ASSERT_EQ(keys.exit_code, 0) << describe(keys);
  write_file(dir_.path() / "no-keys.json", "{\"keys\": []}\n");
  // A document that holds the development key's id configures, with a warning: such a build is
  // not for players.
  trusted_keys_file("dev-keys.json", {{std::string(kDevelopmentKeyId), "dev"}});
  trusted_keys_file("with-dev-keys.json", {{kKeyId, "release"}, {std::string(kDevelopmentKeyId), "dev"}});
  struct Case {
    std::string file;
    std::string error;  // "" when it configures
    bool warns = false;
  };
  const Case cases[] = {
      {"keys.json", ""},
      {"dev-keys.json", "", true},
      {"with-dev-keys.json", "", true},
      {"release.pem", "holds a private key"},
      {"release.pub", "is not a trusted-keys document"},
      {"no-keys.json", "is not a trusted-keys document"},
      {"missing.json", "does not exist"},
  };
  for (const Case& c : cases) {
    const auto run =
        testing::run_process(dir_.path() / "cmake", VELK_CMAKE,
                             {"-DVELK_TRUSTED_KEYS_FILE=" + path(c.file), "-P", VELK_CHECK_TRUSTED_KEYS});
    EXPECT_EQ(run.exit_code, c.error.empty() ? 0 : 1) << c.file << ": " << describe(run);
    // CMake wraps and indents its messages where a long path makes a line long: runs of blanks
    // read as one space.
    std::string flat;
    for (char ch : run.err)
      if (!(ch == ' ' || ch == '\n') || flat.empty() || flat.back() != ' ') flat += ch == '\n' ? ' ' : ch;
    if (!c.error.empty()) {
      EXPECT_NE(flat.find(c.error), std::string::npos) << c.file << ": " << describe(run);
      continue;
    }
    if (!c.warns) {
      EXPECT_EQ(run.err, "") << c.file;
      continue;
    }
    EXPECT_NE(flat.find("CMake Warning"), std::string::npos) << c.file << ": " << describe(run);
    EXPECT_NE(flat.find("trusts the development key (key id \"velk-dev-key\")"), std::string::npos)
        << c.file << ": " << describe(run);
    EXPECT_NE(flat.find("is not for players"), std::string::npos) << c.file << ": " << describe(run);
  }
}

TEST_F(VelkSignPublish, SignedFilesPassTheLauncherChecksWithThatKeySetOnly) {
  keygen("release");
  keygen("other");
  const auto keys =
      run_tool(dir_, {"trusted-keys", "--public-key", std::string(kKeyId) + "=" + path("release.pub"),
                      "--public-key", "velk-other=" + path("other.pub"), "--out", path("keys.json")});
  ASSERT_EQ(keys.exit_code, 0) << describe(keys);
  const std::string trusted = read_file(path("keys.json"));
  const std::string refused_manifest = "Недоверенная или повреждённая подпись манифеста";
  const std::string refused_update =
      "Ошибка безопасного обновления лаунчера: Подпись обновления недействительна";

  // The profile manifest: one that passes every content rule, so only the signature decides.
  const fs::path manifest = fixtures::manifest_fixture_path().parent_path() / "valid_manifest.json";
  ASSERT_TRUE(fs::exists(manifest));
  const auto signed_manifest =
      run_tool(dir_, {"sign", "--key", path("release.pem"), "--key-id", kKeyId, "--trusted-keys",
                      path("keys.json"), "--in", manifest.string(), "--out", path("envelope.json")});
  ASSERT_EQ(signed_manifest.exit_code, 0) << describe(signed_manifest);
  const std::string envelope_text = read_file(path("envelope.json"));
  const auto validate_envelope = [&](const std::string& text, std::string_view key_set) {
    auto envelope = read_signed_manifest_value(nlohmann::json::parse(text));
    EXPECT_TRUE(envelope) << envelope.error();
    return envelope ? display_of(validate_signed_manifest(*envelope, key_set)) : std::string("unreadable");
  };
  EXPECT_EQ(validate_envelope(envelope_text, trusted), "ok");

  // The update record.
  const std::string newer = testing::newer_launcher_version();
  write_file(dir_.path() / "velk-launcher",
             testing::launcher_payload(1'200'000, newer, kReleaseBuild, trusted, 3));
  const auto record_run =
      run_tool(dir_, {"update-record", "--key", path("release.pem"), "--key-id", kKeyId, "--version", newer,
                      "--notes", "Новое меню \"Сервер\"", "--url", kUpdateUrl, "--file",
                      path("velk-launcher"), "--out", path("record.json")});
  ASSERT_EQ(record_run.exit_code, 0) << describe(record_run);
  auto record = read_portable_update(read_file(path("record.json")), kSettings.record_url);
  ASSERT_TRUE(record) << display_text(record.error());
  const auto digest = sha256_file(path("velk-launcher"));
  ASSERT_TRUE(digest);
  EXPECT_EQ(*record, (PortableUpdate{newer, "Новое меню \"Сервер\"", kUpdateUrl, *digest, 1'200'000,
                                     record->signature, "Ed25519", kKeyId}));
  EXPECT_EQ(display_of(validate_portable_update(*record, kSettings, trusted)), "ok");
  EXPECT_TRUE(is_newer_launcher_version(record->version));

  // One changed byte of what is signed, or the keyId of another trusted key, is refused.
  std::string changed_envelope = envelope_text;
  const size_t version_at = changed_envelope.find("2026.12.1");
  ASSERT_NE(version_at, std::string::npos);
  changed_envelope[version_at + 8] = '2';
  EXPECT_EQ(validate_envelope(changed_envelope, trusted), refused_manifest);
  auto other_id = nlohmann::ordered_json::parse(envelope_text);
  other_id["keyId"] = "velk-other";
  EXPECT_EQ(validate_envelope(other_id.dump(), trusted), refused_manifest);

  const std::function<void(PortableUpdate&)> changes[] = {
      [](PortableUpdate& r) { r.notes.back() = '!'; },
      [](PortableUpdate& r) { r.sha256[0] = r.sha256[0] == '0' ? '1' : '0'; },
      [](PortableUpdate& r) { r.keyId = "velk-other"; },
      [](PortableUpdate& r) { r.keyId = "velk-release-2026"; },
  };
  for (const auto& change : changes) {
    PortableUpdate changed = *record;
    change(changed);
    EXPECT_EQ(display_of(validate_portable_update(changed, kSettings, trusted)), refused_update)
        << testing::record_json(changed);
  }

  // Both are signed for this key set, not for the one this test program embeds.
  EXPECT_EQ(validate_envelope(envelope_text, embedded_trusted_keys()), refused_manifest);
  EXPECT_EQ(display_of(validate_portable_update(*record, kSettings)), refused_update);
}

// update-record takes a download URL exactly when the launcher it publishes would: the URL's
// host as the parser writes it, compared with each host of the executable's update-hosts note.
// The publisher names no hosts: the executable's own list decides.
TEST_F(VelkSignPublish, UpdateRecordTakesTheHostsTheExecutableTrusts) {
  const std::string keys = trusted_keys_file("keys.json", {{kKeyId, "release"}});
  struct Case {
    std::string url;
    std::vector<std::string> note;  // the hosts the executable trusts
    bool taken;
  };
  const std::vector<std::string> release_hosts = {"api.velk.test", "velk.test"};
  const Case cases[] = {
      {"https://velk.test/files/x", release_hosts, true},
      {"https://api.velk.test:8443/files/x?build=7", release_hosts, true},
      {"https://xn--e1afmkfd.test/files/x", {"xn--e1afmkfd.test"}, true},
      {"https://127.0.0.1:44443/files/x", {"127.0.0.1"}, true},
      {"https://[::1]/files/x", {"[::1]"}, true},
      // A build configured with -DVELK_API_ORIGIN=https://127.0.0.1:44443 trusts no other name.
      {"https://localhost:44443/files/x", {"127.0.0.1"}, false},
      {"https://cdn.velk.test/files/x", release_hosts, false},
      {"https://velk.test./files/x", release_hosts, false},  // the trailing dot stays
      {"https://api.velk.test/files/x", {"velk.test"}, false},
  };
  for (const Case& c : cases) {
    const std::string label = c.url + " with [" + join_update_hosts(c.note) + "]";
    // What the launcher itself says of a record with this URL (its signature aside).
    const PortableUpdate unsigned_record{"0.7.0",   "n", c.url,     std::string(64, 'a'),
                                         1'200'000, "",  "Ed25519", kKeyId};
    const std::string launcher =
        display_of(validate_portable_update(unsigned_record, {kSettings.record_url, c.note}));
    EXPECT_EQ(launcher,
              c.taken ? "Ошибка безопасного обновления лаунчера: Подпись обновления недействительна"
                      : "Ошибка безопасного обновления лаунчера: Обновление получено с недоверенного сервера")
        << label;

    write_file(dir_.path() / "velk-launcher",
               testing::launcher_payload(1'200'000, "0.7.0", kReleaseBuild, keys, 1, c.note));
    const auto run =
        run_tool(dir_, {"update-record", "--key", path("release.pem"), "--key-id", kKeyId, "--version",
                        "0.7.0", "--notes", "n", "--url", c.url, "--file", path("velk-launcher")});
    EXPECT_EQ(run.exit_code, c.taken ? 0 : 1) << label << ": " << describe(run);
    if (c.taken) {
      auto record = read_portable_update(run.out, kSettings.record_url);
      ASSERT_TRUE(record) << label << ": " << display_text(record.error());
      EXPECT_EQ(display_of(validate_portable_update(*record, {kSettings.record_url, c.note}, keys)), "ok")
          << label;
      continue;
    }
    const auto host = url::parse(c.url)->host;
    std::string listed;
    for (const std::string& h : c.note) listed += (listed.empty() ? "" : ", ") + h;
    EXPECT_EQ(run.err, "velk-sign: the download URL's host " + *host +
                           " is not one of the update hosts that " + path("velk-launcher") + " trusts (" +
                           listed +
                           ": the host of VELK_API_ORIGIN, then VELK_UPDATE_HOSTS); a launcher built with "
                           "these hosts refuses the record\n")
        << label;
    EXPECT_EQ(run.out, "") << label;
  }

  // Naming other hosts is no way round the executable's own list.
  const auto named =
      run_tool(dir_, {"update-record", "--key", path("release.pem"), "--key-id", kKeyId, "--version", "0.7.0",
                      "--notes", "n", "--url", "https://localhost:44443/files/x", "--update-hosts",
                      "127.0.0.1;localhost", "--file", path("velk-launcher")});
  EXPECT_EQ(named.exit_code, 2) << describe(named);
  EXPECT_EQ(named.err.find("velk-sign: update-record: there is no option --update-hosts\n"), 0u)
      << describe(named);
  EXPECT_EQ(named.out, "");
}

// Launchers already installed fetch the record's URL text as it stands, and their HTTP client reads some
// texts otherwise than the parser whose host they check (after a backslash before an "@", the host it fetches
// from is the one behind the "@"). update-record takes only the parser's own form, which both read alike, and
// names it.
TEST_F(VelkSignPublish, UpdateRecordTakesTheURLOnlyAsTheLauncherWritesIt) {
  const std::string keys = trusted_keys_file("keys.json", {{kKeyId, "release"}});
  write_file(dir_.path() / "velk-launcher",
             testing::launcher_payload(1'200'000, "0.7.0", kReleaseBuild, keys, 1,
                                       {"api.velk.test", "velk.test", "127.0.0.1", "[::1]"}));
  const auto record_for = [&](const std::string& url) {
    return run_tool(dir_, {"update-record", "--key", path("release.pem"), "--key-id", kKeyId, "--version",
                           "0.7.0", "--notes", "n", "--url", url, "--file", path("velk-launcher")});
  };
  const std::pair<std::string, std::string> cases[] = {
      {"https://velk.test\\@evil.test:8443/files/x", "https://velk.test/@evil.test:8443/files/x"},
      {" https://velk.test/files/x", "https://velk.test/files/x"},
      {"https://velk.test/files/x ", "https://velk.test/files/x"},
      {"https://velk.test/files/velk launcher", "https://velk.test/files/velk%20launcher"},
      {"https://velk\u3002test/files/x", "https://velk.test/files/x"},  // an ideographic full stop
      {"https://API.Velk.Test:8443/files/x", "https://api.velk.test:8443/files/x"},
      {"HTTPS://velk.test/files/x", "https://velk.test/files/x"},
      {"https://velk.test:443/files/x", "https://velk.test/files/x"},
      {"https://velk.test", "https://velk.test/"},
      {"https://0x7f.1:44443/files/x", "https://127.0.0.1:44443/files/x"},
      {"https://[0:0::1]/files/x", "https://[::1]/files/x"},
      {"https://velk.test/files/../x", "https://velk.test/x"},
  };
  for (const auto& [given, written] : cases) {
    const auto run = record_for(given);
    EXPECT_EQ(run.exit_code, 1) << given << ": " << describe(run);
    EXPECT_EQ(run.err, "velk-sign: the download URL \"" + given +
                           "\" is not written as the launcher's URL parser writes it, " + written +
                           ": launchers already installed download the text as it stands, and their HTTP "
                           "client reads some texts otherwise than the parser that checks the host; give "
                           "--url as " +
                           written + "\n")
        << given;
    EXPECT_EQ(run.out, "") << given;
    // The form named is taken, and is the very text the record signs.
    const auto again = record_for(written);
    ASSERT_EQ(again.exit_code, 0) << written << ": " << describe(again);
    auto record = read_portable_update(again.out, kSettings.record_url);
    ASSERT_TRUE(record) << display_text(record.error());
    EXPECT_EQ(record->url, written);
  }

  // No launcher can connect to port 0, however the port is written.
  for (const std::string url :
       {"https://[::1]:0/files/x", "https://velk.test:0/files/x", "https://velk.test:00/x"}) {
    const auto run = record_for(url);
    EXPECT_EQ(run.exit_code, 1) << url << ": " << describe(run);
    EXPECT_EQ(run.err,
              "velk-sign: the download URL \"" + url + "\" names port 0, to which no launcher connects\n");
    EXPECT_EQ(run.out, "") << url;
  }

  // An untrusted host is named as such, not as a form to give instead.
  const auto untrusted = record_for("https://EVIL.test/files/x");
  EXPECT_EQ(untrusted.exit_code, 1) << describe(untrusted);
  EXPECT_EQ(untrusted.err.find("velk-sign: the download URL's host evil.test is not one of the update hosts"),
            0u)
      << describe(untrusted);

  // A control character in the given text shows as an escape.
  const auto carriage = record_for("https://velk.test/files/x\r");
  EXPECT_EQ(carriage.exit_code, 1) << describe(carriage);
  EXPECT_EQ(carriage.err.find("velk-sign: the download URL \"https://velk.test/files/x\\r\" is not written"),
            0u)
      << describe(carriage);
}

// The launcher reads a version as three numbers, so these all name the 0.7.0 it is built as; the
// record keeps the text as given.
TEST_F(VelkSignPublish, UpdateRecordComparesVersionsAsTheLauncherDoes) {
  write_release_launcher("velk-launcher", "0.7.0");
  const std::string keys = read_file(path("release-keys.json"));
  for (const std::string version : {"0.7.0", "00.07.00", "+0.+7.+0", "0.007.0"}) {
    const auto run =
        run_tool(dir_, {"update-record", "--key", path("release.pem"), "--key-id", kKeyId, "--version",
                        version, "--notes", "n", "--url", kUpdateUrl, "--file", path("velk-launcher")});
    ASSERT_EQ(run.exit_code, 0) << version << ": " << describe(run);
    auto record = read_portable_update(run.out, kSettings.record_url);
    ASSERT_TRUE(record) << display_text(record.error());
    EXPECT_EQ(record->version, version);
    EXPECT_EQ(display_of(validate_portable_update(*record, kSettings, keys)), "ok") << version;
  }
}

// The project's own tests may publish a development or demo build with an option no publisher
// takes by mistake; it says so, and the key the executable trusts must still sign.
TEST_F(VelkSignPublish, ATestBuildOnlyWithTheTestOption) {
  const std::string keys = trusted_keys_file("keys.json", {{kKeyId, "release"}});
  keygen("other");
  for (const std::string kind : {kDemoBuild, kDevelopmentBuild}) {
    write_file(dir_.path() / kind, testing::launcher_payload(1'200'000, "0.7.0", kind, keys));
    const auto record_for = [&](const std::string& key) {
      return run_tool(
          dir_, {"update-record", "--key", path(key), "--key-id", kKeyId, "--version", "0.7.0", "--notes",
                 "n", "--url", kUpdateUrl, "--file", path(kind), "--allow-test-build-not-for-players"});
    };
    const auto run = record_for("release.pem");
    ASSERT_EQ(run.exit_code, 0) << kind << ": " << describe(run);
    EXPECT_NE(run.err.find("velk-sign: warning: " + path(kind) + " is a " + kind + " build"),
              std::string::npos)
        << describe(run);
    EXPECT_NE(run.err.find("this record is for tests, never for players"), std::string::npos)
        << describe(run);
    auto record = read_portable_update(run.out, kSettings.record_url);
    ASSERT_TRUE(record) << display_text(record.error());
    EXPECT_EQ(display_of(validate_portable_update(*record, kSettings, keys)), "ok") << kind;

    const auto wrong_key = record_for("other.pem");
    EXPECT_EQ(wrong_key.exit_code, 1) << kind << ": " << describe(wrong_key);
    EXPECT_NE(wrong_key.err.find("is not the key the executable " + path(kind) + " trusts"),
              std::string::npos)
        << describe(wrong_key);
    EXPECT_EQ(wrong_key.out, "");
  }

  // A release build whose key set holds the development key's id is a test build too.
  const std::string with_dev =
      trusted_keys_file("with-dev-keys.json", {{kKeyId, "release"}, {std::string(kDevelopmentKeyId), "dev"}});
  write_file(dir_.path() / "with-dev",
             testing::launcher_payload(1'200'000, "0.7.0", kReleaseBuild, with_dev));
  const auto run = run_tool(dir_, {"update-record", "--key", path("release.pem"), "--key-id", kKeyId,
                                   "--version", "0.7.0", "--notes", "n", "--url", kUpdateUrl, "--file",
                                   path("with-dev"), "--allow-test-build-not-for-players"});
  ASSERT_EQ(run.exit_code, 0) << describe(run);
  EXPECT_EQ(run.err, "velk-sign: warning: " + path("with-dev") +
                         " trusts the development key (key id \"velk-dev-key\") and is not for players; this "
                         "record is for tests, never for players\n");
  auto record = read_portable_update(run.out, kSettings.record_url);
  ASSERT_TRUE(record) << display_text(record.error());
  EXPECT_EQ(display_of(validate_portable_update(*record, kSettings, with_dev)), "ok");
}

// A file that is not a trusted-keys document is named in the tool's own words: never the
// manifest's, never the JSON parser's, and never with the file's bytes (a private key above all).
TEST_F(VelkSignPublish, SignNamesAFileThatIsNotATrustedKeysDocument) {
  keygen("release");
  const std::string pem = read_file(path("release.pem"));
  const std::string manifest =
      (fixtures::manifest_fixture_path().parent_path() / "valid_manifest.json").string();
  const std::pair<std::string, std::string> cases[] = {
      {pem, "not JSON"},
      {"", "not JSON"},
      {"{\"keys\": [", "not JSON"},
      {"-- MGZQZWNyZXQ= --\n", "not JSON"},
      {"{}", "missing field `keys`"},
      {R"({"keys": [{"keyId": "k"}]})", "missing field `algorithm`"},
      {R"({"keys": 5})", "invalid type: integer `5`, expected a sequence"},
  };
  for (const auto& [content, reason] : cases) {
    write_file(dir_.path() / "keys.json", content);
    const auto run = run_tool(dir_, {"sign", "--key", path("release.pem"), "--key-id", kKeyId,
                                     "--trusted-keys", path("keys.json"), "--in", manifest});
    EXPECT_EQ(run.exit_code, 1) << content << ": " << describe(run);
    EXPECT_EQ(run.err, "velk-sign: " + path("keys.json") + " is not a trusted-keys document: " + reason +
                           " (velk-sign trusted-keys writes one)\n")
        << content;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(VelkSignPublish, RefusalsNameTheProblem) {
  const std::string keys = trusted_keys_file("keys.json", {{kKeyId, "release"}});
  const std::string other_keys = trusted_keys_file("other-keys.json", {{kKeyId, "other"}});
  write_p256_key(dir_.path() / "p256.pem", dir_.path() / "p256.pub.pem");
  write_file(dir_.path() / "garbage.pem", "not a key\n");
  const auto launcher = [&](const std::string& name, std::vector<testing::TestNote> notes) {
    write_file(dir_.path() / name, testing::elf_payload_with_notes(1'200'000, notes));
  };
  const testing::TestNote version{kVersionNoteSection, kVersionNoteType, std::string("0.7.0\0", 6)};
  const auto kind = [](const std::string& text) {
    return testing::TestNote{kBuildKindNoteSection, kBuildKindNoteType, text + '\0'};
  };
  const auto trusting = [](const std::string& document) {
    return testing::TestNote{kTrustedKeysNoteSection, kTrustedKeysNoteType, document};
  };
  const testing::TestNote hosts{kUpdateHostsNoteSection, kUpdateHostsNoteType, "api.velk.test\nvelk.test"};
  write_release_launcher("velk-launcher", "0.7.0");
  launcher("no-hosts", {version, kind(kReleaseBuild), trusting(keys)});
  launcher("no-version", {hosts, kind(kReleaseBuild), trusting(keys)});
  launcher("no-kind", {hosts, version, trusting(keys)});
  launcher("no-keys", {hosts, version, kind(kReleaseBuild)});
  // Test builds that trust this very key: only their kind is wrong.
  launcher("demo", {hosts, version, kind(kDemoBuild), trusting(keys)});
  launcher("development", {hosts, version, kind(kDevelopmentBuild), trusting(keys)});
  launcher("beta", {hosts, version, kind("beta"), trusting(keys)});
  // A release that trusts another key under the same id.
  launcher("other-release", {hosts, version, kind(kReleaseBuild), trusting(other_keys)});
  // Releases that trust the development key, alone or beside the publisher's.
  const std::string dev_id(kDevelopmentKeyId);
  launcher("dev-key-release",
           {hosts, version, kind(kReleaseBuild), trusting(trusted_keys_file("dev.json", {{dev_id, "dev"}}))});
  launcher("with-dev-release",
           {hosts, version, kind(kReleaseBuild),
            trusting(trusted_keys_file("with-dev.json", {{kKeyId, "release"}, {dev_id, "dev"}}))});
  launcher("unreadable-keys", {hosts, version, kind(kReleaseBuild), trusting("{\"keys\": [")});
  write_file(dir_.path() / "small", testing::elf_payload(999'999));
  write_file(dir_.path() / "script", "#!/bin/sh\n" + std::string(1'200'000, '#'));

  const auto update_record = [&](const std::string& key, const std::string& version, const std::string& url,
                                 const std::string& file, const std::string& key_id = kKeyId) {
    return std::vector<std::string>{
        "update-record", "--key", path(key), "--key-id", key_id,  "--version",     version, "--notes", "n",
        "--url",         url,     "--file",  path(file), "--out", path("out.json")};
  };
  const std::string manifest =
      (fixtures::manifest_fixture_path().parent_path() / "valid_manifest.json").string();
  const auto sign = [&](const std::string& key, const std::string& key_id, const std::string& keys_file) {
    return std::vector<std::string>{"sign",   "--key",          path(key),       "--key-id",
                                    key_id,   "--trusted-keys", path(keys_file), "--in",
                                    manifest, "--out",          path("out.json")};
  };
  const auto trusted_keys = [&](const std::string& entry) {
    return std::vector<std::string>{"trusted-keys", "--public-key", entry, "--out", path("out.json")};
  };
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {update_record("release.pem", "0.7", kUpdateUrl, "velk-launcher"), "refuses the version \"0.7\""},
      {update_record("release.pem", "0.7.0+1", kUpdateUrl, "velk-launcher"),
       "refuses the version \"0.7.0+1\""},
      {update_record("release.pem", "0.7.0-../x", kUpdateUrl, "velk-launcher"), "refuses the version"},
      {update_record("release.pem", "0.7.0", "http://api.velk.test/files/x", "velk-launcher"),
       "must be an https URL with a host: http://api.velk.test/files/x"},
      {update_record("release.pem", "0.7.0", "api.velk.test/files/x", "velk-launcher"),
       "must be an https URL"},
      {update_record("release.pem", "0.7.0", "https://cdn.velk.test/files/x", "velk-launcher"),
       "the download URL's host cdn.velk.test is not one of the update hosts that " + path("velk-launcher") +
           " trusts (api.velk.test, velk.test: the host of VELK_API_ORIGIN"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "no-hosts"),
       path("no-hosts") + " carries no update-hosts note"},
      {update_record("p256.pem", "0.7.0", kUpdateUrl, "velk-launcher"), "p256.pem is not an Ed25519 key"},
      {update_record("garbage.pem", "0.7.0", kUpdateUrl, "velk-launcher"),
       "garbage.pem holds no PEM private key"},
      {update_record("missing.pem", "0.7.0", kUpdateUrl, "velk-launcher"),
       "cannot open the key file " + path("missing.pem") + ": No such file or directory"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "missing"),
       "cannot read the executable " + path("missing") + ": No such file or directory"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "small"), "small is 999999 bytes"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "script"), "is not an x86-64 Linux program"},
      // The executable's own version decides what it runs as once installed.
      {update_record("release.pem", "0.7.1", kUpdateUrl, "velk-launcher"),
       "--version is 0.7.1 but " + path("velk-launcher") + " is launcher version 0.7.0"},
      {update_record("release.pem", "0.7.0-beta", kUpdateUrl, "velk-launcher"),
       "--version is 0.7.0-beta but " + path("velk-launcher") +
           " is launcher version 0.7.0; a launcher's version is major.minor.patch only"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "no-version"),
       path("no-version") + " carries no launcher version"},
      {update_record("release.pem", "00.07.01", kUpdateUrl, "velk-launcher"),
       "--version is 00.07.01 but " + path("velk-launcher") +
           " is launcher version 0.7.0; set the project version in CMakeLists.txt to 0.7.1,"},
      // A launcher that installed a test build could never be updated from the server again.
      {update_record("release.pem", "0.7.0", kUpdateUrl, "demo"),
       path("demo") + " is a demo build: it trusts the development key and the demo CA"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "development"),
       path("development") + " is a development build: it trusts the development key"},
      // Whatever the URL: its host is not what keeps such a build from players.
      {update_record("release.pem", "0.7.0", "https://example.org/f", "demo"),
       path("demo") + " is a demo build: it trusts the development key and the demo CA"},
      {update_record("release.pem", "0.7.0", "https://example.org/f", "development"),
       path("development") + " is a development build: it trusts the development key"},
      {update_record("release.pem", "0.7.0", "http://example.org/f", "demo"),
       path("demo") + " is a demo build: it trusts the development key and the demo CA"},
      {update_record("release.pem", "0.7.0", "not a url", "development"),
       path("development") + " is a development build: it trusts the development key"},
      {update_record("release.pem", "0.7.0", "https://example.org/f", "dev-key-release", dev_id),
       path("dev-key-release") + " trusts the development key (key id \"velk-dev-key\")"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "beta"),
       path("beta") + " is a build of the unknown kind \"beta\""},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "no-kind"),
       path("no-kind") + " carries no build kind"},
      // Nor could one whose key set lacks the key that signs its record.
      {update_record("release.pem", "0.7.0", kUpdateUrl, "velk-launcher", "velk-release-2O25"),
       "the executable " + path("velk-launcher") +
           " trusts no key with the key id \"velk-release-2O25\" (its key ids: velk-release-2025); a "
           "launcher "
           "that installed it would refuse every later record signed this way"},
      {update_record("other.pem", "0.7.0", kUpdateUrl, "velk-launcher"),
       "the private key " + path("other.pem") + " is not the key the executable " + path("velk-launcher") +
           " trusts under the key id \"velk-release-2025\""},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "other-release"),
       "the private key " + path("release.pem") + " is not the key the executable " + path("other-release") +
           " trusts under the key id \"velk-release-2025\""},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "no-keys"),
       path("no-keys") + " carries no trusted-keys note"},
      {update_record("dev.pem", "0.7.0", kUpdateUrl, "dev-key-release", dev_id),
       path("dev-key-release") + " trusts the development key (key id \"velk-dev-key\") and is not for "
                                 "players: that key is made in "
                                 "a build folder"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "with-dev-release"),
       path("with-dev-release") +
           " trusts the development key (key id \"velk-dev-key\") and is not for players"},
      {update_record("release.pem", "0.7.0", kUpdateUrl, "unreadable-keys"),
       "the trusted-keys note of " + path("unreadable-keys") + " is not a trusted-keys document: not JSON"},
      // sign signs only what the launchers with that key set accept.
      {sign("release.pem", "velk-release-2O25", "keys.json"),
       "the trusted-keys document " + path("keys.json") +
           " trusts no key with the key id \"velk-release-2O25\" (its key ids: velk-release-2025); every "
           "launcher with that key set would refuse what it signs"},
      {sign("other.pem", kKeyId, "keys.json"),
       "the private key " + path("other.pem") + " is not the key the trusted-keys document " +
           path("keys.json") +
           " trusts under the key id \"velk-release-2025\"; every launcher with that key set would refuse"},
      {sign("release.pem", kKeyId, "release.pem"),
       path("release.pem") + " is not a trusted-keys document: not JSON"},
      {sign("release.pem", kKeyId, "missing.json"),
       "cannot read the trusted-keys document " + path("missing.json")},
      {trusted_keys("k=" + path("p256.pub.pem")), "p256.pub.pem is not an Ed25519 key"},
      {trusted_keys("k=" + path("release.pem")), "release.pem is a private key"},
      {trusted_keys("k=" + path("garbage.pem")), "garbage.pem holds neither a PEM public key nor"},
      {trusted_keys("k=" + path("missing.pub")),
       "cannot read the public key file " + path("missing.pub") + ": No such file or directory"},
      {trusted_keys(path("release.pub")), "takes <key-id>=<public-key-file>"},
      {trusted_keys("my key=" + path("release.pub")), "the key id \"my key\" is not usable"},
      {{"trusted-keys", "--public-key", "k=" + path("release.pub"), "--public-key",
        "k=" + path("release.pub")},
       "the key id k is given twice"},
  };
  for (const Case& c : cases) {
    const auto run = run_tool(dir_, c.args);
    EXPECT_EQ(run.exit_code, 1) << ::testing::PrintToString(c.args) << describe(run);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << ::testing::PrintToString(c.args) << describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(path("out.json"))) << ::testing::PrintToString(c.args);
    fs::remove(path("out.json"));
  }
}

}  // namespace
}  // namespace velk
