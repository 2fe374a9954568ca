/*
 * These tests call check_launcher_update_answer against the fixture's local server, which serves
 * the update record at kUpdateRecordPath. Each test publishes either a signed record or a failing
 * reply, runs the check, and then looks at the JSON answer and at what the fixture's PendingUpdate
 * holds. SetUp skips every test when the build has no development key, because signed_record needs
 * that key to sign records the check accepts.
 */
#include <gtest/gtest.h>

#include "app/update_test_support.h"

namespace velk {
namespace {

using testing::kApiHost;
using testing::signed_record;

// No test here fetches the launcher file, so this digest only has to be signed into the record. It
// never has to match any bytes.
const std::string kDigest = std::string(64, 'c');

class CheckLauncherUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  }
  // The file sits on the trusted API host, so records built with this URL pass the host check. The
  // foreign case uses another host to fail it.
  std::string file_url() const { return f.server.url_on(kApiHost, "/files/velk"); }
  void publish(const PortableUpdate& record) { publish_body(testing::record_json(record)); }
  // Each call replaces the handler at the record path, so a later publish in the same test
  // overrides an earlier one. The lambda keeps its own copy of the body.
  void publish_body(std::string body) {
    f.server.serve(std::string(kUpdateRecordPath), [body](const testing::RecordedRequest&) {
      return testing::Reply{200, body, "application/json", {}};
    });
  }
  Result<std::string> check() { return check_launcher_update_answer(f.app, f.pending, f.runtime); }

  testing::UpdateFixture f;
};

TEST_F(CheckLauncherUpdate, KeepsANewerRecordAndClearsItWhenNothingIsNewer) {
  const PortableUpdate newer =
      signed_record(testing::newer_launcher_version(), "Быстрее", file_url(), kDigest, 2'000'000);
  publish(newer);
  auto answer = check();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, R"({"version":")" + newer.version + R"(","notes":"Быстрее"})");

  // The record is fetched without a User-Agent from this platform's own path.
  const auto requests = f.server.requests(std::string(kUpdateRecordPath));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("User-Agent"));
  EXPECT_EQ(requests[0].header("Host").rfind(kApiHost, 0), 0u);

  // take empties pending, so the record is put back before the second check, which must then clear
  // it.
  auto held = f.pending.take();
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, newer);
  f.pending.replace(newer);

  // A record for the running version is not newer, so the answer is the JSON text null and pending
  // ends empty.
  publish(signed_record(std::string(kRunningLauncherVersion), "Same", file_url(), kDigest, 2'000'000));
  answer = check();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "null");
  EXPECT_FALSE(f.pending.take());
}

TEST_F(CheckLauncherUpdate, FailuresLeaveThePendingRecordAsItWas) {
  const PortableUpdate held =
      signed_record(testing::newer_launcher_version(), "Held", file_url(), kDigest, 2'000'000);
  PortableUpdate tampered =
      signed_record(testing::newer_launcher_version(2), "Signed", file_url(), kDigest, 2'000'000);
  tampered.notes = "Changed";
  PortableUpdate foreign = signed_record(testing::newer_launcher_version(2), "n",
                                         f.server.url_on("cdn.other.test", "/x"), kDigest, 2'000'000);
  nlohmann::json without_key = nlohmann::json::parse(testing::record_json(held));
  without_key.erase("keyId");

  // The undecodable cases share this text: the body that lacks keyId and the body that is not JSON
  // at all. It names the record URL from the runtime settings.
  const std::string decode =
      "Сетевая ошибка: error decoding response body for url (" + f.runtime.settings.record_url + ")";
  struct Case {
    std::function<void()> serve;
    std::string expected;
  };
  const Case cases[] = {
      {[&] { publish(tampered); },
       "Ошибка безопасного обновления лаунчера: Подпись обновления недействительна"},
      {[&] { publish(foreign); },
       "Ошибка безопасного обновления лаунчера: Обновление получено с недоверенного сервера"},
      {[&] { publish_body(without_key.dump()); }, decode},
      {[&] { publish_body("{not json"); }, decode},
      {[&] { f.server.serve_status(std::string(kUpdateRecordPath), 404); },
       "Сетевая ошибка: HTTP status client error (404 Not Found) for url (" + f.runtime.settings.record_url +
           ")"},
      {[&] { f.server.serve_status(std::string(kUpdateRecordPath), 500); },
       "Сетевая ошибка: HTTP status server error (500 Internal Server Error) for url (" +
           f.runtime.settings.record_url + ")"},
      // A record has no business being this long; it is not read into memory.
      {[&] { publish_body(std::string(64 * 1024 + 1, ' ')); },
       "Сетевая ошибка: request or response body error for url (" + f.runtime.settings.record_url + ")"},
  };
  // Each case starts from the held record, so it can show that the failure left it unchanged. The
  // take after the check both checks and empties it for the next case.
  for (const Case& c : cases) {
    f.pending.replace(held);
    c.serve();
    auto answer = check();
    ASSERT_FALSE(answer) << c.expected;
    EXPECT_EQ(display_text(answer.error()), c.expected);
    auto still = f.pending.take();
    ASSERT_TRUE(still) << c.expected;
    EXPECT_EQ(*still, held);
  }
}

}  // namespace
}  // namespace velk
