#include "portable_update/validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "portable_update/staging.h"
#include "app/update_test_support.h"

namespace velk {
namespace {

using testing::kApiHost;
using testing::signed_record;

const std::string kDigest = std::string(64, 'a');
const UpdateSettings kSettings{"https://api.velk.test/updates/portable-linux-x86_64.json",
                               {kApiHost, "velk.test"}};
const std::string kUrl = "https://api.velk.test/files/velk-0.7.0";

std::string detail_of(const Status& status) {
  if (status) return "ok";
  EXPECT_EQ(status.error().kind, ErrorKind::LauncherUpdate);
  return status.error().detail;
}

class ValidatePortableUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  }
};

// Each field is signed as it stands, so only the field's own check can fail.
TEST_F(ValidatePortableUpdate, ChecksEachSignedFieldInOrder) {
  struct Case {
    std::string version;
    uint64_t size;
    std::string sha256;
    std::string url;
    std::string expected;
  };
  const std::string bad_version = "Некорректная версия обновления";
  const std::string bad_size = "Некорректный размер обновления";
  const std::string bad_digest = "Некорректная контрольная сумма обновления";
  const std::string bad_host = "Обновление получено с недоверенного сервера";
  const Case cases[] = {
      {"0.7.0", 2'000'000, kDigest, kUrl, "ok"},
      {"+0.+7.+0", 2'000'000, kDigest, kUrl, "ok"},
      {"0.7.0-beta.1", 2'000'000, kDigest, kUrl, "ok"},
      {"0.7", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7.0.1", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7.0a", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7.0 ", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7.0+1", 2'000'000, kDigest, kUrl, bad_version},
      // Valid before the dash, but the rest would become part of the staged file's path.
      {"0.7.0-../../../bin/x", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7.0-a/b", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7.0-a..b", 2'000'000, kDigest, kUrl, bad_version},
      {"0.7", 999'999, "x", "nonsense", bad_version},  // the version is checked first
      {"0.7.0", 1'000'000, kDigest, kUrl, "ok"},
      {"0.7.0", 31'457'280, kDigest, kUrl, "ok"},
      {"0.7.0", 999'999, kDigest, kUrl, bad_size},
      {"0.7.0", 31'457'281, kDigest, kUrl, bad_size},
      {"0.7.0", 999'999, "x", "nonsense", bad_size},
      {"0.7.0", 2'000'000, testing::upper("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
       kUrl, "ok"},
      {"0.7.0", 2'000'000, std::string(63, 'a'), kUrl, bad_digest},
      {"0.7.0", 2'000'000, std::string(65, 'a'), kUrl, bad_digest},
      {"0.7.0", 2'000'000, std::string(63, 'a') + "g", kUrl, bad_digest},
      {"0.7.0", 2'000'000, kDigest, "not a url", "Некорректный URL обновления"},
      {"0.7.0", 2'000'000, kDigest, "http://api.velk.test/files/x", bad_host},
      {"0.7.0", 2'000'000, kDigest, "https://api.velk.test:8443/files/x?v=1", "ok"},
      {"0.7.0", 2'000'000, kDigest, "https://velk.test/files/x", "ok"},
      {"0.7.0", 2'000'000, kDigest, "https://API.Velk.Test/files/x", "ok"},
      {"0.7.0", 2'000'000, kDigest, "https://cdn.velk.test/files/x", bad_host},
      {"0.7.0", 2'000'000, kDigest, "https://api.velk.test.evil/x", bad_host},
      {"0.7.0", 2'000'000, kDigest, "https://user:pw@api.velk.test/x", "ok"},
      {"0.7.0", 2'000'000, kDigest, "file:///api.velk.test/x", bad_host},
  };
  for (const Case& c : cases) {
    const PortableUpdate record = signed_record(c.version, "Fixes", c.url, c.sha256, c.size);
    EXPECT_EQ(detail_of(validate_portable_update(record, kSettings)), c.expected)
        << c.version << " " << c.size << " " << c.sha256 << " " << c.url;
  }
}

TEST_F(ValidatePortableUpdate, RefusesAnythingTheSignatureDoesNotCover) {
  const std::string refused = "Подпись обновления недействительна";
  const PortableUpdate good = signed_record("0.7.0", "Fixes", kUrl, kDigest, 2'000'000);
  ASSERT_EQ(detail_of(validate_portable_update(good, kSettings)), "ok");
  const std::function<void(PortableUpdate&)> changes[] = {
      [](PortableUpdate& r) { r.notes = "Fixes!"; },
      [](PortableUpdate& r) { r.version = "0.7.1"; },
      [](PortableUpdate& r) { r.size += 1; },
      [](PortableUpdate& r) { r.sha256 = std::string(64, 'b'); },
      [](PortableUpdate& r) { r.url += "?x"; },
      [](PortableUpdate& r) { r.algorithm = "ed25519"; },
      [](PortableUpdate& r) { r.algorithm = "RSA"; },
      [](PortableUpdate& r) { r.keyId = "velk-other-key"; },
      [](PortableUpdate& r) { r.signature = "not base64"; },
      [](PortableUpdate& r) { r.signature = r.signature.substr(4); },
  };
  for (const auto& change : changes) {
    PortableUpdate record = good;
    change(record);
    EXPECT_EQ(detail_of(validate_portable_update(record, kSettings)), refused)
        << testing::record_json(record);
  }
}

TEST_F(ValidatePortableUpdate, DisplaysTheLauncherUpdatePrefix) {
  const PortableUpdate record = signed_record("0.7.0", "Fixes", kUrl, kDigest, 999'999);
  const Status status = validate_portable_update(record, kSettings);
  ASSERT_FALSE(status);
  EXPECT_EQ(display_text(status.error()),
            "Ошибка безопасного обновления лаунчера: Некорректный размер обновления");
}

TEST(ReadPortableUpdate, ReadsTheRecordAndReportsDecodingFailuresAsNetwork) {
  const std::string url = "https://api.velk.test/updates/portable-linux-x86_64.json";
  const std::string decode = "error decoding response body for url (" + url + ")";
  const std::string full =
      R"({"version":"0.7.0","notes":"n","url":"u","sha256":"s","size":1000000,"signature":"g",)"
      R"("algorithm":"Ed25519","keyId":"k","extra":[1,2]})";
  auto read = read_portable_update(full, url);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (PortableUpdate{"0.7.0", "n", "u", "s", 1'000'000, "g", "Ed25519", "k"}));
  auto from_array = read_portable_update(R"(["0.7.0","n","u","s",1000000,"g","Ed25519","k"])", url);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_array, *read);

  const char* broken[] = {
      R"({"version":"0.7.0","notes":"n","url":"u","sha256":"s","size":1000000,"signature":"g","algorithm":"Ed25519"})",
      R"({"version":"0.7.0","notes":"n","url":"u","sha256":"s","size":-1,"signature":"g","algorithm":"E","keyId":"k"})",
      R"({"version":"0.7.0","notes":"n","url":"u","sha256":"s","size":1.5,"signature":"g","algorithm":"E","keyId":"k"})",
      R"({"version":7,"notes":"n","url":"u","sha256":"s","size":1,"signature":"g","algorithm":"E","keyId":"k"})",
      R"({"version":"0.7.0")",
      "null",
      "",
  };
  for (const char* body : broken) {
    auto failed = read_portable_update(body, url);
    ASSERT_FALSE(failed) << body;
    EXPECT_EQ(failed.error(), LauncherError::network(decode)) << body;
  }
}

TEST(LauncherUpdateInfoJson, WritesVersionThenNotes) {
  EXPECT_EQ(launcher_update_info_json({"0.7.0", "Новое \"меню\""}),
            R"({"version":"0.7.0","notes":"Новое \"меню\""})");
}

TEST(StagingNames, FollowTheStagedPattern) {
  const StagingPaths paths = staging_paths("/data/updates", "0.7.0");
  EXPECT_EQ(paths.partial, "/data/updates/VELK-Launcher-0.7.0.velk-update.partial");
  EXPECT_EQ(paths.staged, "/data/updates/VELK-Launcher-0.7.0.velk-update");
  EXPECT_EQ(backup_path_for("/opt/velk/velk-launcher"), "/opt/velk/velk-launcher.velk-backup");
  struct Case {
    const char* name;
    bool staged;
  };
  const Case cases[] = {
      {"VELK-Launcher-0.7.0.velk-update", true},          {"VELK-Launcher-1.2.3-rc.1.velk-update", true},
      {"VELK-Launcher-0.7.0.velk-update.partial", false}, {"VELK-Launcher-.velk-update", false},
      {"VELK-Launcher-0.7.velk-update", false},           {"VELK-Launcher-0.7.0-..x.velk-update", false},
      {"velk-launcher-0.7.0.velk-update", false},         {"velk-launcher", false},
      {"VELK-Launcher-0.7.0.velk-update.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_staged_executable_name(c.name), c.staged) << c.name;
}

}  // namespace
}  // namespace velk
