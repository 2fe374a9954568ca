#include "downloader/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "downloader/object_cache.h"
#include "downloader/sync_test_support.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::pattern;
using testing::read_file;
using testing::RecordingLog;
using testing::sha256_of;
using testing::SyncFixture;
using testing::write_file;

std::string partial_of(const SyncFixture& f, const std::string& content) {
  return object_path(f.objects(), sha256_of(content)) + ".part";
}

TEST(SyncTest, FreshProfileThenUnchangedSecondRunDownloadsNothing) {
  SyncFixture f;
  const std::string a = pattern(70000, 1), b = pattern(3, 2), c = pattern(0, 3);
  f.add_file("mods/a.jar", a);
  f.add_file("mods/sub/b.jar", b);
  f.add_file("config/empty.txt", c);
  RecordingLog log;
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/a.jar")), a);
  EXPECT_EQ(read_file(f.at("mods/sub/b.jar")), b);
  EXPECT_TRUE(fs::is_regular_file(f.at("config/empty.txt")));
  // Placed as hard links to the cache objects.
  EXPECT_EQ(fs::hard_link_count(f.at("mods/a.jar")), 2u);
  EXPECT_TRUE(fs::is_empty(f.dir / "profile/.rollback"));

  const auto events = f.events.payloads("launcher-progress");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (nlohmann::json{{"stage", "downloading"},
                                            {"currentFile", nullptr},
                                            {"completedBytes", 0},
                                            {"totalBytes", 70003},
                                            {"completedFiles", 0},
                                            {"totalFiles", 3}}));
  EXPECT_EQ(events.back(), (nlohmann::json{{"stage", "ready"},
                                           {"currentFile", nullptr},
                                           {"completedBytes", 70003},
                                           {"totalBytes", 70003},
                                           {"completedFiles", 3},
                                           {"totalFiles", 3}}));
  for (const auto& e : events) EXPECT_FALSE(e.contains("bytesPerSecond"));
  EXPECT_EQ(log.with_code("[VL-DL-200]"),
            std::vector<std::string>{
                "INFO velk_launcher_lib::downloader [VL-DL-200] phase=plan files=3 bytes=70003"});

  f.events.clear();
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 1u);
  EXPECT_EQ(f.server.requests("/files/mods/sub/b.jar").size(), 1u);
  const auto again = f.events.payloads("launcher-progress");
  ASSERT_EQ(again.size(), 2u) << "an empty plan emits downloading 0/0, then ready";
  EXPECT_EQ(again[0]["totalFiles"], 0);
  EXPECT_EQ(again[1]["stage"], "ready");
}

TEST(SyncTest, ResumesAPartialFileWithARangeRequest) {
  SyncFixture f;
  const std::string content = pattern(1000);
  f.add_file("mods/a.jar", content);
  write_file(partial_of(f, content), content.substr(0, 600));
  ASSERT_TRUE(f.sync());
  const auto requests = f.server.requests("/files/mods/a.jar");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].range(), "bytes=600-");
  EXPECT_EQ(requests[0].header("User-Agent"), "VELK-Launcher/" + std::string(kBuildVersion));
  EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
  // completedBytes counts the 400 bytes received, not those the partial file held.
  uint64_t most = 0;
  for (const auto& e : f.events.payloads("launcher-progress"))
    if (e["stage"] == "downloading") most = std::max<uint64_t>(most, e["completedBytes"]);
  EXPECT_EQ(most, 400u);
}

TEST(SyncTest, WholeBodyToARangeRequestReplacesThePartialFile) {
  SyncFixture f;
  const std::string content = pattern(1000);
  f.manifest.files.clear();
  f.add_file("mods/a.jar", content, "managed", false);
  f.server.serve_bytes("/files/mods/a.jar", content, {.honour_range = false});
  write_file(partial_of(f, content), std::string(600, 'z'));
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
  uint64_t most = 0;
  for (const auto& e : f.events.payloads("launcher-progress"))
    if (e["stage"] == "downloading") most = std::max<uint64_t>(most, e["completedBytes"]);
  EXPECT_EQ(most, 1000u);
}

TEST(SyncTest, PartialLongerThanTheFileStartsOver) {
  SyncFixture f;
  const std::string content = pattern(1000);
  f.add_file("mods/a.jar", content);
  write_file(partial_of(f, content), pattern(1500));
  ASSERT_TRUE(f.sync());
  const auto requests = f.server.requests("/files/mods/a.jar");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("Range"));
  EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
}

TEST(SyncTest, ShortBodyFailsThreeTimesWithTheSizeDetail) {
  SyncFixture f;
  const std::string content = pattern(1000);
  f.add_file("mods/a.jar", content, "managed", false);
  f.server.serve_bytes("/files/mods/a.jar", content.substr(0, 999), {.honour_range = false});
  RecordingLog log;
  const auto started = std::chrono::steady_clock::now();
  const Status status = f.sync();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(),
            LauncherError::network("Неверный размер mods/a.jar: 999 вместо 1000 (возобновлено с 0)"));
  EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 3u);
  EXPECT_GE(took, std::chrono::milliseconds(1500)) << "pauses of 500 ms and 1000 ms";
  EXPECT_EQ(log.with_code("[VL-DL-210]").size(), 3u);
  const auto retries = log.with_code("[VL-DL-219]");
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_EQ(retries[2],
            "WARN velk_launcher_lib::downloader [VL-DL-219] phase=download outcome=retry file_ref=" +
                sha256_of(content).substr(0, 12) + " attempt=3 class=network");
  EXPECT_FALSE(fs::exists(f.at("mods/a.jar"))) << "nothing is committed";
}

TEST(SyncTest, DigestMismatchDeletesThePartialFileEachTime) {
  SyncFixture f;
  const std::string content = pattern(1000);
  f.add_file("mods/a.jar", content, "managed", false);
  f.server.serve_wrong_content("/files/mods/a.jar", content);
  const Status status = f.sync();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), LauncherError::hash_mismatch("mods/a.jar"));
  const auto requests = f.server.requests("/files/mods/a.jar");
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_FALSE(r.has_header("Range")) << "every retry starts from 0";
  EXPECT_FALSE(fs::exists(partial_of(f, content)));
}

TEST(SyncTest, OverlongBodyIsCutOff) {
  SyncFixture f;
  const std::string content = pattern(1000);
  f.add_file("mods/a.jar", content, "managed", false);
  f.server.serve_overlong("/files/mods/a.jar", content, std::string(1 << 20, 'x'), testing::Framing::Chunked);
  const Status status = f.sync();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::Network);
  EXPECT_NE(status.error().detail.find("Неверный размер mods/a.jar: "), std::string::npos) << status.error();
  EXPECT_LT(fs::file_size(partial_of(f, content)), 1u << 20) << "the body stops as soon as it is too long";
}

TEST(SyncTest, UpperCaseDigestAndCacheHitAcrossProfiles) {
  SyncFixture f;
  const std::string content = pattern(5000);
  ManifestFile& file = f.add_file("mods/a.jar", content);
  for (char& ch : file.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(f.sync());
  fs::remove(f.at("mods/a.jar"));
  f.events.clear();
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 1u)
      << "content in the cache is never fetched again";
  int per_file = 0;
  for (const auto& e : f.events.payloads("launcher-progress"))
    if (e["currentFile"] == "mods/a.jar") ++per_file;
  EXPECT_EQ(per_file, 1) << "a cache hit emits one downloading event";
}

TEST(SyncTest, TwoFilesWithOneDigestAreFetchedOnce) {
  SyncFixture f;
  const std::string content = pattern(2000);
  f.add_file("mods/a.jar", content);
  ManifestFile& twin = f.add_file("mods/b.jar", content, "managed", false);
  twin.url = f.server.url("/files/mods/a.jar");
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 1u);
  EXPECT_EQ(read_file(f.at("mods/b.jar")), content);
  EXPECT_EQ(f.events.payloads("launcher-progress").back()["completedFiles"], 2);
}

TEST(SyncTest, BandwidthCapPausesAtMostAQuarterSecondPerChunk) {
  SyncFixture f;
  const std::string content = pattern(10240);
  f.add_file("mods/a.jar", content, "managed", false);
  f.server.serve_bytes("/files/mods/a.jar", content,
                       {.trickle_bytes = 1024, .trickle_delay = std::chrono::milliseconds(1)});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.sync({}, false, 1));
  const auto took = std::chrono::steady_clock::now() - started;
  // Ten chunks at 1 KiB/s would take ten seconds uncapped by the pause limit.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(8));
}

// The server counts the requests in flight. Each answer waits until four are in flight (or
// every request has come), then gives a fifth a moment to arrive, so the largest count seen
// is the number of transfers the synchronisation runs at once.
TEST(SyncTest, AtMostFourTransfersRunAtOnce) {
  SyncFixture f;
  constexpr int kFiles = 10;
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0, in_flight = 0, most = 0;
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(pattern(1000 + i, i));
    const std::string path = "mods/m" + std::to_string(i) + ".jar";
    f.add_file(path, contents.back(), "managed", false);
    f.server.serve("/files/" + path, [&, content = contents.back()](const testing::RecordedRequest&) {
      std::unique_lock lock(mutex);
      ++arrived;
      most = std::max(most, ++in_flight);
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return in_flight >= 4 || arrived == kFiles; });
      changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return in_flight > 4; });
      --in_flight;
      changed.notify_all();
      return testing::Reply{200, content, "application/octet-stream", {}};
    });
  }
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(most, 4);
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(read_file(f.at("mods/m" + std::to_string(i) + ".jar")), contents[i]) << i;
}

TEST(SyncTest, FailedFilesDoNotStopTheOthers) {
  SyncFixture f;
  std::vector<std::string> contents;
  for (int i = 0; i < 5; ++i) {
    contents.push_back(pattern(3000 + i, i));
    f.add_file("mods/m" + std::to_string(i) + ".jar", contents.back(), "managed", i != 1 && i != 3);
  }
  f.server.serve_status("/files/mods/m1.jar", 404);
  f.server.serve_status("/files/mods/m3.jar", 500);
  const Status status = f.sync();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::Network);
  for (int i : {0, 2, 4})
    EXPECT_EQ(read_file(object_path(f.objects(), sha256_of(contents[i]))), contents[i]) << i;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(f.at("mods/m" + std::to_string(i) + ".jar"))) << i;
}

TEST(SyncTest, ARedirectToPlainHttpIsRefusedBeforeAnythingIsSentThere) {
  SyncFixture f;
  testing::TestServer plain(testing::TestServerOptions{.plain_http = true});
  const std::string content = pattern(30);
  plain.serve_bytes("/a.jar", content);
  f.add_file("mods/a.jar", content, "managed", false);
  f.server.serve_redirect("/files/mods/a.jar", plain.url("/a.jar"));
  const Status status = f.sync();
  ASSERT_FALSE(status);
  EXPECT_EQ(display_text(status.error()), "Сетевая ошибка: Разрешён только HTTPS: mods/a.jar");
  EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 3u) << "refused on each attempt";
  EXPECT_TRUE(plain.requests("/a.jar").empty());
  EXPECT_FALSE(fs::exists(f.at("mods/a.jar")));
}

TEST(SyncTest, PreservedFilesKeepThePlayersEditsEvenInARepair) {
  SyncFixture f;
  const std::string published = "gui_scale=2\n";
  ManifestFile& config = f.add_file("config/options.txt", published, "preserve");
  config.userEditable = true;
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(fs::hard_link_count(f.at("config/options.txt")), 1u) << "never a link to the shared object";
  write_file(f.at("config/options.txt"), "gui_scale=4\n");
  ASSERT_TRUE(f.sync({}, true));
  EXPECT_EQ(read_file(f.at("config/options.txt")), "gui_scale=4\n");
  EXPECT_EQ(read_file(object_path(f.objects(), sha256_of(published))), published)
      << "the cache object is intact";
  EXPECT_EQ(f.server.requests("/files/config/options.txt").size(), 1u);
}

TEST(SyncTest, RepairFetchesChangedManagedFilesAgain) {
  SyncFixture f;
  const std::string content = pattern(4000);
  f.add_file("mods/a.jar", content);
  ASSERT_TRUE(f.sync());
  // An edit through the hard link damages the shared object too; it is fetched again.
  write_file(f.at("mods/a.jar"), "edited");
  ASSERT_TRUE(f.sync({}, true));
  EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
  EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 2u);
}

TEST(SyncTest, QuarantineMovesUnknownFilesOutOfProtectedDirectories) {
  SyncFixture f;
  f.add_file("mods/a.jar", pattern(100));
  f.manifest.protectedDirectories = {"mods", "missing-dir"};
  f.manifest.allowedExtraFiles = {"mods/extra"};
  f.manifest.updatePolicy.quarantineUnknown = true;
  write_file(f.at("mods/b.jar"), "unknown");
  write_file(f.at("mods/A.jar"), "case differs");
  write_file(f.at("mods/extra/c.jar"), "allowed");
  fs::create_symlink("/etc/hostname", f.at("mods/a.jar"));
  RecordingLog log;
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/extra/c.jar")), "allowed");
  EXPECT_FALSE(fs::exists(f.at("mods/b.jar")));
  EXPECT_FALSE(fs::is_symlink(f.at("mods/a.jar"))) << "a link is moved even at a managed path";
  EXPECT_EQ(read_file(f.at("mods/a.jar")), pattern(100));
  std::vector<fs::path> passes(fs::directory_iterator(f.dir / "profile/.quarantine"), {});
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(read_file(passes[0] / "mods/b.jar"), "unknown");
  EXPECT_EQ(read_file(passes[0] / "mods/A.jar"), "case differs");
  EXPECT_TRUE(fs::is_symlink(passes[0] / "mods/a.jar"));
  const auto moved = log.with_code("[VL-SYNC-131]");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_NE(moved[0].find(" moved=3"), std::string::npos) << moved[0];

  // A pass that moves nothing makes no folder.
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "profile/.quarantine"), {}), 1);
}

TEST(SyncTest, OptionalFileParkedThenRestoredByDigest) {
  SyncFixture f;
  const std::string content = pattern(2500);
  f.add_file("mods/minimap.jar", content, "optional");
  ASSERT_TRUE(f.sync());
  ASSERT_TRUE(f.sync({"mods/minimap.jar"}));
  EXPECT_FALSE(fs::exists(f.at("mods/minimap.jar")));
  EXPECT_EQ(read_file(f.at(".disabled-mods/mods/minimap.jar")), content);
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/minimap.jar")), content);
  EXPECT_FALSE(fs::exists(f.at(".disabled-mods/mods/minimap.jar")));
  EXPECT_EQ(f.server.requests("/files/mods/minimap.jar").size(), 1u) << "restored without a download";

  // A damaged parked copy is deleted and the file fetched again.
  ASSERT_TRUE(f.sync({"mods/minimap.jar"}));
  write_file(f.at(".disabled-mods/mods/minimap.jar"), "damaged");
  fs::remove(object_path(f.objects(), sha256_of(content)));
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/minimap.jar")), content);
  EXPECT_FALSE(fs::exists(f.at(".disabled-mods/mods/minimap.jar")));
  EXPECT_EQ(f.server.requests("/files/mods/minimap.jar").size(), 2u);
}

// A link is no parked copy, even to a file with the right content: restored, it would put a
// link in the profile, which every later run refuses.
TEST(SyncTest, ALinkAtAParkedCopyIsDroppedAndTheFileFetched) {
  SyncFixture f;
  const std::string content = pattern(2500);
  f.add_file("mods/o.jar", content, "optional");
  ASSERT_TRUE(f.sync({"mods/o.jar"}));
  const std::string parked = f.at(".disabled-mods/mods/o.jar");
  const fs::path outside = f.dir / "outside/o.jar";
  write_file(outside, content);
  fs::create_directories(fs::path(parked).parent_path());
  fs::create_symlink(outside, parked);

  const Status status = f.sync();
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(fs::is_symlink(f.at("mods/o.jar")));
  EXPECT_EQ(read_file(f.at("mods/o.jar")), content);
  EXPECT_FALSE(fs::exists(fs::symlink_status(parked))) << "the link itself is dropped";
  EXPECT_EQ(read_file(outside), content) << "what it names stays";
  EXPECT_EQ(f.server.requests("/files/mods/o.jar").size(), 1u);
  ASSERT_TRUE(f.sync()) << "a later run takes the profile";
}

TEST(SyncTest, OnlyApplyingOptionalFilesCanBeSwitchedOff) {
  SyncFixture f;
  f.add_file("mods/a.jar", pattern(10));
  f.add_file("mods/b.jar", pattern(10, 2), "optional").platforms = std::vector<Platform>{{"other-os", "any"}};
  f.add_file("mods/c.jar", pattern(10, 3), "optional");
  for (const char* entry : {"mods/a.jar", "mods/b.jar", "mods/missing.jar", "mods\\c.jar"}) {
    const Status status = f.sync({"mods/c.jar", entry});
    ASSERT_FALSE(status) << entry;
    EXPECT_EQ(status.error(), LauncherError::manifest(std::string("Файл нельзя отключить: ") + entry));
  }
  EXPECT_FALSE(fs::exists(f.at("mods/a.jar"))) << "nothing is touched before the check";
}

TEST(SyncTest, ALinkInAManifestPathIsRefused) {
  SyncFixture f;
  f.add_file("mods/a.jar", pattern(10));
  fs::create_directories(f.dir / "elsewhere");
  fs::create_directories(f.profile());
  fs::create_directory_symlink(f.dir / "elsewhere", f.at("mods"));
  const Status status = f.sync();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), LauncherError::unsafe_path("mods/a.jar"));
  EXPECT_TRUE(fs::is_empty(f.dir / "elsewhere"));
}

// Every regular file below `root` with its content, by relative path.
std::map<std::string, std::string> files_in(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  return files;
}

TEST(SyncTest, NothingIsMovedThroughALinkToAFolderOutsideTheProfile) {
  struct Case {
    const char* name;
    std::function<void(SyncFixture&)> prepare;  // the manifest, beside the managed mods/a.jar
    const char* linked;                         // the profile entry that links to outside_dir
    std::map<std::string, std::string> outside;
    std::vector<std::string> disabled;
    const char* refused;
  };
  const std::string opt = "an optional mod";
  const Case cases[] = {
      {"protected folder with managed files",
       [](SyncFixture& f) {
         f.manifest.protectedDirectories = {"mods"};
         f.manifest.updatePolicy.quarantineUnknown = true;
       },
       "mods",
       {{"keep.txt", "the player's"}},
       {},
       "mods/a.jar"},
      {"protected folder without managed files",
       [](SyncFixture& f) {
         f.manifest.protectedDirectories = {"shaderpacks"};
         f.manifest.updatePolicy.quarantineUnknown = true;
       },
       "shaderpacks",
       {{"keep.txt", "the player's"}},
       {},
       "shaderpacks"},
      {"switched-off optional file beside a managed one",
       [&](SyncFixture& f) { f.add_file("mods/opt.jar", opt, "optional"); },
       "mods",
       {{"opt.jar", opt}},
       {"mods/opt.jar"},
       "mods/a.jar"},
      {"switched-off optional file alone in the folder",
       [&](SyncFixture& f) {
         f.manifest.files.clear();
         f.add_file("config/x.txt", "x");
         f.add_file("mods/opt.jar", opt, "optional");
       },
       "mods",
       {{"opt.jar", opt}},
       {"mods/opt.jar"},
       "mods/opt.jar"},
      {"a managed file outside the protected folders that is a link",
       [](SyncFixture& f) {
         f.add_file("config/x.txt", "x");
         f.manifest.protectedDirectories = {"mods"};
         f.manifest.updatePolicy.quarantineUnknown = true;
         write_file(f.at("mods/unknown.jar"), "the player's");
       },
       "config/x.txt",
       {{"keep.txt", "the player's"}},
       {},
       "config/x.txt"},
      {"parked copies of a switched-on optional file",
       [&](SyncFixture& f) { f.add_file("mods/opt.jar", opt, "optional"); },
       ".disabled-mods",
       {{"mods/opt.jar", opt}},
       {},
       ".disabled-mods/mods/opt.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    f.add_file("mods/a.jar", pattern(10));
    c.prepare(f);
    const fs::path outside = f.dir / "outside_dir";
    for (const auto& [path, content] : c.outside) write_file(outside / path, content);
    fs::create_directories(fs::path(f.at(c.linked)).parent_path());
    fs::create_directory_symlink(outside, f.at(c.linked));
    const auto profile_before = files_in(f.profile());

    const Status status = f.sync(c.disabled);
    EXPECT_FALSE(status);
    if (!status) {
      EXPECT_EQ(display_text(status.error()), std::string("Небезопасный путь в манифесте: ") + c.refused);
    }
    EXPECT_EQ(files_in(outside), c.outside) << "nothing outside the profile is moved";
    EXPECT_EQ(files_in(f.profile()), profile_before) << "a refused profile is left as it was";
    EXPECT_FALSE(fs::exists(f.at(".quarantine")));
  }
}

TEST(SyncTest, ALinkBelowAProtectedFolderIsQuarantinedAndTheFileFetched) {
  struct Case {
    const char* name;
    const char* policy;  // of mods/sub/a.jar
    std::vector<std::string> disabled;
    bool parked_copy;  // a good copy waits under .disabled-mods
    bool fetched;      // mods/sub/a.jar is in place afterwards
  };
  const Case cases[] = {
      {"managed file", "managed", {}, false, true},
      {"switched-on optional file with a parked copy", "optional", {}, true, true},
      {"switched-off optional file", "optional", {"mods/sub/a.jar"}, false, false},
  };
  const std::string content = pattern(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    f.add_file("mods/sub/a.jar", content, c.policy);
    f.manifest.protectedDirectories = {"mods"};
    f.manifest.updatePolicy.quarantineUnknown = true;
    const fs::path outside = f.dir / "outside_dir";
    const std::map<std::string, std::string> outside_files = {{"a.jar", "the player's own"},
                                                              {"keep.txt", "the player's"}};
    for (const auto& [path, text] : outside_files) write_file(outside / path, text);
    if (c.parked_copy) write_file(f.at(".disabled-mods/mods/sub/a.jar"), content);
    fs::create_directories(f.at("mods"));
    fs::create_directory_symlink(outside, f.at("mods/sub"));

    const Status status = f.sync(c.disabled);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(files_in(outside), outside_files) << "nothing outside the profile is moved";
    EXPECT_FALSE(fs::is_symlink(f.at("mods/sub")));
    if (c.fetched) {
      EXPECT_EQ(read_file(f.at("mods/sub/a.jar")), content);
    } else {
      EXPECT_FALSE(fs::exists(f.at("mods/sub")));
    }
    std::vector<fs::path> passes(fs::directory_iterator(f.dir / "profile/.quarantine"), {});
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(passes[0] / "mods/sub")) << "the link itself is moved, not what it holds";
    EXPECT_EQ(f.server.requests("/files/mods/sub/a.jar").size(), c.fetched ? 1u : 0u);
  }
}

// Every entry below `root`, folders marked with a trailing "/", files with their content.
std::map<std::string, std::string> entries_in(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      entries[name + "/"] = "";
    } else {
      entries[name] = read_file(entry.path());
    }
  }
  return entries;
}

// The quarantine and rollback folders are the launcher's own: a link standing at one is
// taken away, never what it points to, and the run goes on in a real folder.
TEST(SyncTest, ALinkAtALauncherFolderIsReplacedAndNothingOutsideIsWritten) {
  const std::string content = pattern(30);
  struct Place {
    const char* folder;
    std::function<void(SyncFixture&)> prepare;  // beside the managed mods/a.jar
    std::function<void(SyncFixture&)> check;
  };
  const Place places[] = {
      {".quarantine",
       [](SyncFixture& f) {
         f.manifest.protectedDirectories = {"mods"};
         f.manifest.updatePolicy.quarantineUnknown = true;
         write_file(f.at("mods/unknown.jar"), "unknown");
       },
       [](SyncFixture& f) {
         std::vector<fs::path> passes(fs::directory_iterator(f.dir / "profile/.quarantine"), {});
         ASSERT_EQ(passes.size(), 1u);
         EXPECT_EQ(read_file(passes[0] / "mods/unknown.jar"), "unknown");
         EXPECT_FALSE(fs::exists(f.at("mods/unknown.jar")));
       }},
      {".rollback", [](SyncFixture& f) { write_file(f.at("mods/a.jar"), "an old version"); },
       [](SyncFixture& f) { EXPECT_TRUE(fs::is_empty(f.dir / "profile/.rollback")); }},
  };
  enum class Target { Folder, File, Nothing };
  for (const Place& place : places) {
    for (const Target target : {Target::Folder, Target::File, Target::Nothing}) {
      SCOPED_TRACE(std::string(place.folder) + " linked to a " +
                   (target == Target::Folder ? "folder"
                    : target == Target::File ? "file"
                                             : "missing entry"));
      SyncFixture f;
      f.add_file("mods/a.jar", content);
      place.prepare(f);
      const fs::path outside = f.dir / "outside";
      write_file(outside / "keep.txt", "the player's");
      const fs::path linked_to = target == Target::File ? outside / "keep.txt" : outside / "folder";
      if (target == Target::Folder) write_file(linked_to / "keep.txt", "the player's too");
      fs::create_directories(f.profile());
      fs::create_symlink(linked_to, f.at(place.folder));
      const auto outside_before = entries_in(outside);

      const Status status = f.sync();
      EXPECT_EQ(entries_in(outside), outside_before) << "nothing outside the profile is written";
      if (!status) {
        ADD_FAILURE() << status.error();
        continue;
      }
      EXPECT_FALSE(fs::is_symlink(f.at(place.folder)));
      EXPECT_TRUE(fs::is_directory(f.at(place.folder)));
      EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
      place.check(f);
    }
  }
}

TEST(SyncTest, AFolderWhereAFileBelongsIsReplaced) {
  SyncFixture f;
  f.add_file("mods/a.jar", pattern(10));
  write_file(f.at("mods/a.jar/inner.txt"), "old folder");
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/a.jar")), pattern(10));
  EXPECT_TRUE(fs::is_empty(f.dir / "profile/.rollback"));
}

TEST(SyncTest, AFileWhereAFolderMustGoIsNamedInTheFailure) {
  struct Case {
    std::string in_the_way;
  };
  for (const Case& c : {Case{"config/foo"}, Case{"config"}}) {
    SCOPED_TRACE(c.in_the_way);
    SyncFixture f;
    f.add_file("config/foo/bar.toml", pattern(10));
    write_file(f.at(c.in_the_way), "a file of the last release");
    const Status status = f.sync();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(),
              LauncherError::filesystem("Not a directory (os error 20), файл " + f.at(c.in_the_way)));
    EXPECT_EQ(read_file(f.at(c.in_the_way)), "a file of the last release");
  }
}

}  // namespace
}  // namespace velk
