#include "minecraft/verified_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "downloader/file_digest.h"
#include "minecraft/install_test_support.h"
#include "minecraft/metadata_fetch.h"
#include "testing/recording_events.h"
#include "testing/unprivileged_file_access.h"
#include "url/url.h"

namespace velk {
namespace {

using testing::FakeGameServer;
using testing::RecordedWaits;
using testing::RecordingEvents;
using testing::TempDir;

std::string sha1_of(const std::string& bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string sha256_of(const std::string& bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

Download download_of(const std::string& url, std::optional<std::string> sha1, std::optional<uint64_t> size) {
  Download d;
  d.url = url;
  d.sha1 = std::move(sha1);
  d.size = size;
  return d;
}

struct VerifiedDownload : ::testing::Test {
  FakeGameServer game;
  http::Client client{game.client_options()};
  RecordingEvents events;
  RecordedWaits waits;
  InstallContext context = game.context(&events, waits);
  TempDir dir;

  Status fetch(const Download& download, const std::string& target, const std::string& label = "lib.jar",
               const std::optional<std::string>& sha256 = std::nullopt) {
    return download_verified_file(client, download, target, context, label, sha256);
  }
  std::vector<nlohmann::json> progress() const { return events.payloads("launcher-progress"); }
};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(TempDownloadPath, ReplacesTheExtension) {
  EXPECT_EQ(temp_download_path("/g/versions/1.20.1/1.20.1.jar"), "/g/versions/1.20.1/1.20.1.part");
  EXPECT_EQ(temp_download_path("/g/neoforge-21.1.77-installer.jar"), "/g/neoforge-21.1.77-installer.part");
  EXPECT_EQ(temp_download_path("/g/objects/ab/ab12cd"), "/g/objects/ab/ab12cd.part");
  EXPECT_EQ(temp_download_path("/g/.hidden"), "/g/.hidden.part");
  EXPECT_EQ(temp_download_path("/g.d/file"), "/g.d/file.part");
  EXPECT_EQ(temp_download_path("/g/a.tar.gz"), "/g/a.tar.part");
}

TEST_F(VerifiedDownload, AlternatesMirrorAndDirectWithGrowingWaits) {
  std::vector<std::string> order;
  std::mutex mutex;
  const auto record = [&](const char* which) {
    return [&, which](const testing::RecordedRequest&) {
      std::lock_guard lock(mutex);
      order.push_back(which);
      return testing::reply(404, "missing");
    };
  };
  game.server().serve("/api/v1/mirror", record("mirror"));
  game.server().serve("/org/lib.jar", record("direct"));
  const std::string url = "https://libraries.game.test/org/lib.jar";

  const Status result = fetch(download_of(url, std::nullopt, 10), dir / "lib.jar");

  ASSERT_FALSE(result);
  EXPECT_EQ(display_text(result.error()),
            "Сетевая ошибка: Не удалось загрузить lib.jar после 5 попыток: Сетевая ошибка: HTTP status "
            "client error "
            "(404 Not Found) for url (" +
                game.api_base() + "/api/v1/mirror?url=" + url::form_urlencode(url) + ")");
  EXPECT_EQ(order, (std::vector<std::string>{"mirror", "direct", "mirror", "direct", "mirror"}));
  EXPECT_EQ(waits.waits(), (std::vector<int>{500, 1000, 2000, 4000}));
  const auto mirrored = game.server().requests("/api/v1/mirror");
  ASSERT_EQ(mirrored.size(), 3u);
  EXPECT_EQ(mirrored[0].query, "url=" + url::form_urlencode(url));
  EXPECT_EQ(mirrored[0].query, "url=https%3A%2F%2Flibraries.game.test%2Forg%2Flib.jar");
  EXPECT_EQ(mirrored[0].header("User-Agent"), "VELK-Launcher/" + std::string(kBuildVersion));
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.part"));
  // The failed file stays counted; nothing is left in flight.
  EXPECT_EQ(context.counters->total_files, 1u);
  EXPECT_EQ(context.counters->total_bytes, 10u);
  EXPECT_EQ(context.counters->in_flight_bytes, 0u);
  EXPECT_EQ(context.counters->completed_files, 0u);
}

TEST_F(VerifiedDownload, MirrorFailureThenDirectSuccessAfterOneWait) {
  const std::string bytes = pattern(300 * 1024);
  game.publish("/org/lib.jar", bytes);
  game.mirror_status(503);

  const Status result = fetch(
      download_of("https://libraries.game.test/org/lib.jar", sha1_of(bytes), bytes.size()), dir / "lib.jar");

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_file(dir / "lib.jar"), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.part"));
  EXPECT_EQ(waits.waits(), std::vector<int>{500});
  EXPECT_EQ(game.server().requests("/api/v1/mirror").size(), 1u);
  EXPECT_EQ(game.server().requests("/org/lib.jar").size(), 1u);

  // One event per chunk of at least 64 KiB, then the finished file.
  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  EXPECT_LE(events.size(), bytes.size() / kDownloadChunkBytes + 2);
  uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e["stage"], "minecraft-downloading");
    EXPECT_EQ(e["currentFile"], "lib.jar");
    EXPECT_EQ(e["totalBytes"], bytes.size());
    EXPECT_GE(e["completedBytes"].get<uint64_t>(), last);
    last = e["completedBytes"];
    EXPECT_TRUE(e.contains("bytesPerSecond"));
  }
  EXPECT_EQ(events.back()["completedBytes"], bytes.size());
  EXPECT_EQ(events.back()["completedFiles"], 1u);
  EXPECT_EQ(context.counters->in_flight_bytes, 0u);
}

TEST_F(VerifiedDownload, BadBodiesFailEveryAttemptAndLeaveNothing) {
  const std::string bytes = pattern(100000);
  struct Case {
    const char* name;
    std::function<void(testing::TestServer&)> serve;
    std::optional<std::string> sha1;
    std::string expected_last_error;
  };
  const Case cases[] = {
      {"one byte short", [&](auto& s) { s.serve_bytes("/f", bytes.substr(1)); }, sha1_of(bytes),
       "Сетевая ошибка: Неверный размер lib.jar: 99999 вместо 100000"},
      {"one byte long", [&](auto& s) { s.serve_bytes("/f", bytes + "x"); }, sha1_of(bytes),
       "Сетевая ошибка: Неверный размер lib.jar: 100001 вместо 100000"},
      {"wrong bytes", [&](auto& s) { s.serve_wrong_content("/f", bytes); }, sha1_of(bytes),
       "Контрольная сумма не совпала для lib.jar"},
      // Digests are compared exactly: an upper-case expectation never matches.
      {"upper-case digest", [&](auto& s) { s.serve_bytes("/f", bytes); }, upper(sha1_of(bytes)),
       "Контрольная сумма не совпала для lib.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir target_dir;
    RecordedWaits case_waits;
    const InstallContext case_context = game.context(&events, case_waits);
    c.serve(game.server());
    const size_t before = game.server().requests("/f").size();

    const Status result =
        download_verified_file(client, download_of(game.server().url("/f"), c.sha1, bytes.size()),
                               target_dir / "lib.jar", case_context, "lib.jar");

    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()),
              "Сетевая ошибка: Не удалось загрузить lib.jar после 5 попыток: " + c.expected_last_error);
    EXPECT_EQ(game.server().requests("/f").size() - before, 5u);
    EXPECT_EQ(case_waits.waits(), (std::vector<int>{500, 1000, 2000, 4000}));
    EXPECT_TRUE(std::filesystem::is_empty(target_dir.path()));
    EXPECT_EQ(case_context.counters->in_flight_bytes, 0u);
  }
}

TEST_F(VerifiedDownload, EndlessBodyIsCutOffOnceItPassesTheExpectedSize) {
  const std::string bytes = pattern(1000);
  game.server().serve_overlong("/f", bytes, std::string(32 << 20, 'x'), testing::Framing::Chunked);

  const Status result =
      fetch(download_of(game.server().url("/f"), std::nullopt, bytes.size()), dir / "f.bin");

  ASSERT_FALSE(result);
  // "Неверный размер lib.jar: <received> вместо 1000": the count stops near the limit.
  const std::string text = result.error().detail;
  const size_t at = text.rfind("lib.jar: ") + 9;
  EXPECT_LT(std::stoull(text.substr(at)), uint64_t{1} << 20) << text;
  EXPECT_NE(text.find(" вместо 1000"), std::string::npos) << text;
}

TEST_F(VerifiedDownload, SizeComesFromTheResponseWhenTheMetadataHasNone) {
  const std::string bytes = pattern(70000);
  struct Case {
    testing::Framing framing;
    uint64_t total_bytes;  // what the context counts for the file
  };
  for (const Case c : {Case{testing::Framing::ContentLength, 70000}, Case{testing::Framing::Chunked, 0}}) {
    TempDir target_dir;
    const InstallContext case_context = game.context(&events, waits);
    game.server().serve_bytes("/f", bytes, {.framing = c.framing});

    const Status result =
        download_verified_file(client, download_of(game.server().url("/f"), sha1_of(bytes), {}),
                               target_dir / "f.jar", case_context, "f.jar");

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing::read_file(target_dir / "f.jar"), bytes);
    EXPECT_EQ(case_context.counters->total_bytes, c.total_bytes);
    EXPECT_EQ(case_context.counters->completed_bytes, bytes.size());
  }
}

TEST_F(VerifiedDownload, AdoptedLengthHoldsForLaterAttempts) {
  // The first answer declares 10 bytes that fail the digest; the later ones are longer and
  // fail the adopted size instead of setting a new one.
  const std::string bytes = "0123456789";
  std::atomic<int> answers{0};
  game.server().serve("/f", [&](const testing::RecordedRequest&) {
    return answers++ == 0 ? testing::reply(200, "9876543210") : testing::reply(200, bytes + "!");
  });

  const Status result = fetch(download_of(game.server().url("/f"), sha1_of(bytes), {}), dir / "lib.jar");

  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().detail,
      "Не удалось загрузить lib.jar после 5 попыток: Сетевая ошибка: Неверный размер lib.jar: 11 вместо 10");
  EXPECT_EQ(context.counters->total_bytes, 10u);  // adopted once
}

TEST_F(VerifiedDownload, RedirectToPlainHttpIsRefused) {
  testing::TestServer plain(testing::TestServerOptions{.plain_http = true});
  plain.serve_bytes("/f", "plain bytes");
  game.server().serve_redirect("/f", plain.url("/f"));

  const Status result = fetch(download_of(game.server().url("/f"), std::nullopt, {}), dir / "f.bin");

  ASSERT_FALSE(result);
  EXPECT_EQ(game.server().requests("/f").size(), 5u);
  EXPECT_TRUE(plain.requests("/f").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));
}

TEST_F(VerifiedDownload, PlainHttpUrlIsNotFetched) {
  testing::TestServer plain(testing::TestServerOptions{.plain_http = true});
  plain.serve_bytes("/f", "plain bytes");

  const Status result = fetch(download_of(plain.url("/f"), std::nullopt, {}), dir / "f.bin");

  ASSERT_FALSE(result);
  EXPECT_NE(result.error().detail.find("не по HTTPS"), std::string::npos) << result.error().detail;
  EXPECT_TRUE(plain.requests("/f").empty());
}

TEST_F(VerifiedDownload, PlainHttpOnAMirroredHostReachesNoServer) {
  game.publish("/client.jar", "client bytes");
  game.publish("/v1/1.20.1.json", "{}");
  const std::string https_only = "Сетевая ошибка: Загрузка не по HTTPS: ";
  struct Case {
    const char* url;
    std::function<Status(const std::string& url)> fetch;
    std::string display;
  };
  const Case cases[] = {
      {"http://data.game.test/client.jar",
       [&](const std::string& url) {
         return fetch(download_of(url, std::nullopt, {}), dir / "client.jar", "Minecraft client");
       },
       "Сетевая ошибка: Не удалось загрузить Minecraft client после 5 попыток: " + https_only +
           "http://data.game.test/client.jar"},
      {"http://meta.game.test/v1/1.20.1.json",
       [&](const std::string& url) {
         return fetch_with_retry(client, context, url, 1024, [](std::string_view) { return Status(); });
       },
       "Сетевая ошибка: Не удалось получить метаданные после 5 попыток: " + https_only +
           "http://meta.game.test/v1/1.20.1.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Status result = c.fetch(c.url);

    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), c.display);
  }
  EXPECT_TRUE(game.request_log().empty());
  EXPECT_EQ(game.server().connections_accepted(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "client.jar"));
}

TEST_F(VerifiedDownload, SecondDigestIsCheckedInEveryAttemptAndOnAKeptFile) {
  const std::string bytes = pattern(5000);
  const std::string url = "https://maven.neoforge.test/org/tool.jar";
  game.publish("/org/tool.jar", bytes);
  std::string wrong = bytes;
  wrong[100] ^= 1;
  game.mirror_serves("/org/tool.jar", wrong);  // same size, other content
  const std::string target = dir / "tool.jar";
  testing::write_file(target, "stale");
  const Download download = download_of(url, std::nullopt, bytes.size());

  const Status replaced = fetch(download, target, "tool.jar", sha256_of(bytes));

  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(testing::read_file(target), bytes);
  EXPECT_EQ(game.request_log(), (std::vector<std::string>{"mirror " + url, "direct /org/tool.jar"}));
  EXPECT_EQ(waits.waits(), std::vector<int>{500});

  // A file that matches is kept without a request; one that does not is fetched again.
  const Status kept = fetch(download, target, "tool.jar", sha256_of(bytes));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(game.request_log().size(), 2u);
  const Status refused = fetch(download, target, "tool.jar", sha256_of("neither"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_text(refused.error()),
            "Сетевая ошибка: Не удалось загрузить tool.jar после 5 попыток: Контрольная сумма не совпала для "
            "tool.jar");
  EXPECT_EQ(testing::read_file(target), bytes);  // the old file stays when no attempt verifies
  EXPECT_EQ(game.request_log().size(), 2u + 5u);
}

TEST_F(VerifiedDownload, ExistingFilesAreKeptWhenTheyVerify) {
  const std::string bytes = pattern(5000);
  game.server().serve_bytes("/f", pattern(10));  // would fail every check
  const std::string target = dir / "kept.jar";
  testing::write_file(target, bytes);
  struct Case {
    std::optional<std::string> sha1;
    std::optional<uint64_t> size;
    uint64_t counted;
  };
  // No digest: kept without a look, counted with the expected size (or its own length).
  const Case cases[] = {
      {std::nullopt, 42, 42}, {std::nullopt, std::nullopt, 5000}, {sha1_of(bytes), 5000, 5000}};
  for (const Case& c : cases) {
    const InstallContext case_context = game.context(&events, waits);
    const Status result = download_verified_file(client, download_of(game.server().url("/f"), c.sha1, c.size),
                                                 target, case_context, "kept.jar");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(case_context.counters->completed_bytes, c.counted);
    EXPECT_EQ(case_context.counters->total_bytes, c.counted);
    EXPECT_EQ(case_context.counters->completed_files, 1u);
  }
  EXPECT_TRUE(game.server().requests("/f").empty());
  EXPECT_EQ(testing::read_file(target), bytes);
}

TEST_F(VerifiedDownload, StaleFileIsReplacedByRenameNotRewrittenInPlace) {
  const std::string fresh = pattern(3000);
  game.server().serve_bytes("/f", fresh);
  const std::string target = dir / "lib.jar";
  testing::write_file(target, "stale content");
  // A running game keeps its library open (mapped); it must go on seeing the old bytes.
  const int held = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);

  const Status result = fetch(download_of(game.server().url("/f"), sha1_of(fresh), fresh.size()), target);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_file(target), fresh);
  char old[32] = {};
  EXPECT_EQ(::pread(held, old, sizeof old, 0), 13);
  EXPECT_STREQ(old, "stale content");
  ::close(held);
}

TEST_F(VerifiedDownload, StaleFileStaysWhenTheDownloadFails) {
  game.server().serve_status("/f", 500);
  const std::string target = dir / "lib.jar";
  testing::write_file(target, "stale content");

  const Status result = fetch(download_of(game.server().url("/f"), sha1_of("fresh"), 5), target);

  ASSERT_FALSE(result);
  EXPECT_EQ(testing::read_file(target), "stale content");
}

TEST_F(VerifiedDownload, DirectoryAtTheTargetFailsTheFinalMove) {
  game.server().serve_bytes("/f", "bytes");
  const std::string target = dir / "lib.jar";
  std::filesystem::create_directories(target + "/inside");

  const Status result = fetch(download_of(game.server().url("/f"), std::nullopt, {}), target);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Filesystem);
  EXPECT_EQ(game.server().requests("/f").size(), 1u);  // no further attempt
  EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
}

TEST_F(VerifiedDownload, UnreadableExistingFileFailsWithoutADownload) {
  game.server().serve_bytes("/f", "bytes");
  const std::string target = dir / "lib.jar";
  testing::write_file(target, "old");
  std::filesystem::permissions(target, std::filesystem::perms::none);
  // The folder stays open to everyone: only the file itself is out of reach.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);

  const testing::UnprivilegedFileAccess unprivileged;
  const int probe = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  const int probe_errno = errno;
  if (probe >= 0) ::close(probe);
  ASSERT_LT(probe, 0) << "the target is readable here";
  ASSERT_EQ(probe_errno, EACCES);
  const Status result = fetch(download_of(game.server().url("/f"), sha1_of("bytes"), 5), target);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Filesystem);
  EXPECT_TRUE(game.server().requests("/f").empty());
}

}  // namespace
}  // namespace velk
