#include "java/provision.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "downloader/locks.h"
#include "java/java_test_support.h"
#include "testing/unprivileged_file_access.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::dir_entry;
using testing::file_entry;
using testing::JavaFixture;
using testing::read_file;
using testing::RecordingLog;
using testing::small_runtime;
using testing::TestServer;
using testing::TestServerOptions;
using testing::write_file;

// The codes of the Java log lines in order, e.g. "[VL-JRE-100]".
std::vector<std::string> codes(const RecordingLog& log) {
  std::vector<std::string> out;
  const std::string target = " velk_launcher_lib::java [VL-JRE-";
  for (const std::string& line : log.lines()) {
    const size_t at = line.find(target);
    if (at != std::string::npos) out.push_back(line.substr(at + target.size() - 8, 12));
  }
  return out;
}

nlohmann::json progress(const std::string& stage, uint64_t done, uint64_t total, uint64_t files,
                        uint64_t rate) {
  return {{"stage", stage},        {"currentFile", "Java 17"}, {"completedBytes", done},
          {"totalBytes", total},   {"completedFiles", files},  {"totalFiles", 1},
          {"bytesPerSecond", rate}};
}

TEST(PrepareJavaRuntimeTest, DownloadsVerifiesUnpacksThenReusesTheRuntime) {
  JavaFixture f;
  const JavaDownload& d = f.add_archive(small_runtime());
  RecordingLog log;
  const auto java = f.prepare();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, f.runtime_dir() + "/bin/java");
  EXPECT_EQ(read_file(*java), "#!/bin/sh\necho small-java\n");
  EXPECT_FALSE(stdfs::exists(f.runtimes() + "/.jdk-17.extracting"));
  EXPECT_TRUE(stdfs::exists(f.runtimes() + "/.jdk-17.lock"));
  EXPECT_EQ(read_file(f.archive_path()), f.archive_bytes);

  const auto requests = f.server.requests(f.url_path());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "VELK-Launcher/" + std::string(kBuildVersion));
  EXPECT_FALSE(requests[0].has_header("Range"));

  EXPECT_EQ(codes(log), (std::vector<std::string>{
                            "[VL-JRE-100]", "[VL-JRE-110]", "[VL-JRE-111]", "[VL-JRE-120]", "[VL-JRE-121]",
                            "[VL-JRE-130]", "[VL-JRE-131]", "[VL-JRE-138]", "[VL-JRE-140]", "[VL-JRE-141]",
                            "[VL-JRE-150]", "[VL-JRE-151]", "[VL-JRE-160]"}));
  const std::string ref = d.sha256.substr(0, 12);
  EXPECT_EQ(
      log.with_code("[VL-JRE-100]"),
      std::vector<std::string>{"INFO velk_launcher_lib::java [VL-JRE-100] phase=runtime_check outcome=start "
                               "runtime_ref=" +
                               ref + " expected_size=" + std::to_string(d.size)});
  EXPECT_NE(log.with_code("[VL-JRE-121]")[0].find("outcome=missing_or_invalid elapsed_ms="),
            std::string::npos);
  EXPECT_EQ(log.with_code("[VL-JRE-130]")[0],
            "INFO velk_launcher_lib::java [VL-JRE-130] phase=download "
            "outcome=attempt runtime_ref=" +
                ref + " attempt=1 size=" + std::to_string(d.size));
  EXPECT_EQ(log.with_code("[VL-JRE-131]").back(),
            "INFO velk_launcher_lib::java [VL-JRE-131] phase=download "
            "outcome=progress percent=100 bytes=" +
                std::to_string(d.size));

  const auto events = f.events.payloads("launcher-progress");
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(events[0], progress("java-waiting", 0, 0, 0, 0));
  EXPECT_EQ(events[1], progress("java-verifying", 0, 0, 0, 0));
  EXPECT_EQ(events[2], progress("java-downloading", 0, d.size, 0, 0));
  const auto& last_chunk = events[events.size() - 4];
  EXPECT_EQ(last_chunk["stage"], "java-downloading");
  EXPECT_EQ(last_chunk["completedBytes"], d.size);
  EXPECT_GT(last_chunk["bytesPerSecond"].get<uint64_t>(), 0u);
  EXPECT_EQ(events[events.size() - 3], progress("java-verifying", d.size, d.size, 0, 0));
  EXPECT_EQ(events[events.size() - 2], progress("java-extracting", 0, 0, 0, 0));
  EXPECT_EQ(events.back(), progress("java-ready", d.size, d.size, 1, 0));

  // Once in place, the runtime is answered without lock, request or download.
  RecordingLog again_log;
  f.events.clear();
  const auto again = f.prepare();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *java);
  EXPECT_EQ(f.server.requests(f.url_path()).size(), 1u);
  EXPECT_EQ(codes(again_log), (std::vector<std::string>{"[VL-JRE-100]", "[VL-JRE-101]"}));
  EXPECT_EQ(f.stages(), std::vector<std::string>{"java-ready"});
}

TEST(PrepareJavaRuntimeTest, ValidCachedArchiveIsUsedWithoutARequest) {
  JavaFixture f;
  const JavaDownload& d = f.add_archive(small_runtime());
  write_file(f.archive_path(), f.archive_bytes);
  RecordingLog log;
  ASSERT_TRUE(f.prepare());
  EXPECT_TRUE(f.server.requests(f.url_path()).empty());
  EXPECT_EQ(f.stages(), (std::vector<std::string>{"java-waiting", "java-verifying", "java-verifying",
                                                  "java-extracting", "java-ready"}));
  const auto verifying = f.events.payloads("launcher-progress");
  EXPECT_EQ(verifying[1], progress("java-verifying", 0, 0, 0, 0));
  EXPECT_EQ(verifying[2], progress("java-verifying", d.size, d.size, 0, 0));
  ASSERT_EQ(log.with_code("[VL-JRE-121]").size(), 1u);
  EXPECT_NE(log.with_code("[VL-JRE-121]")[0].find("outcome=valid elapsed_ms="), std::string::npos);
  EXPECT_TRUE(log.with_code("[VL-JRE-130]").empty());
}

TEST(PrepareJavaRuntimeTest, CachedArchiveWithAWrongDigestIsDownloadedAgain) {
  JavaFixture f;
  f.add_archive(small_runtime());
  write_file(f.archive_path(), std::string(f.archive_bytes.size(), 'x'));
  ASSERT_TRUE(f.prepare());
  EXPECT_EQ(f.server.requests(f.url_path()).size(), 1u);
  EXPECT_EQ(read_file(f.archive_path()), f.archive_bytes);
}

TEST(PrepareJavaRuntimeTest, CompletePartialWithTheRightDigestBecomesTheArchive) {
  JavaFixture f;
  f.add_archive(small_runtime());
  write_file(f.partial_path(), f.archive_bytes);
  RecordingLog log;
  ASSERT_TRUE(f.prepare());
  EXPECT_TRUE(f.server.requests(f.url_path()).empty());
  EXPECT_FALSE(stdfs::exists(f.partial_path()));
  const auto all = codes(log);
  const auto at = std::find(all.begin(), all.end(), "[VL-JRE-130]");
  ASSERT_NE(at, all.end());
  EXPECT_EQ(*(at + 1), "[VL-JRE-138]");
  EXPECT_NE(log.with_code("[VL-JRE-138]")[0].find(" attempt=1"), std::string::npos);
  EXPECT_TRUE(f.events.payloads("launcher-progress").size() == 5u);
  for (const std::string& stage : f.stages()) EXPECT_NE(stage, "java-downloading");
}

TEST(PrepareJavaRuntimeTest, ResumesAPartialFileWithARangeRequest) {
  JavaFixture f;
  const JavaDownload& d = f.add_archive(small_runtime());
  const size_t half = f.archive_bytes.size() / 2;
  write_file(f.partial_path(), f.archive_bytes.substr(0, half));
  ASSERT_TRUE(f.prepare());
  const auto requests = f.server.requests(f.url_path());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].range(), "bytes=" + std::to_string(half) + "-");
  const auto events = f.events.payloads("launcher-progress");
  EXPECT_EQ(events[2], progress("java-downloading", half, d.size, 0, 0)) << "counts from the resumed offset";
}

TEST(PrepareJavaRuntimeTest, PartialLongerThanTheArchiveStartsOver) {
  JavaFixture f;
  f.add_archive(small_runtime());
  write_file(f.partial_path(), f.archive_bytes + "trailing");
  ASSERT_TRUE(f.prepare());
  const auto requests = f.server.requests(f.url_path());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("Range"));
}

TEST(PrepareJavaRuntimeTest, WholeBodyToARangeRequestReplacesThePartialFile) {
  JavaFixture f;
  f.add_archive(small_runtime());
  f.server.serve_bytes(f.url_path(), f.archive_bytes, {.honour_range = false});
  write_file(f.partial_path(), std::string(f.archive_bytes.size() / 2, 'z'));
  const auto java = f.prepare();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(f.server.requests(f.url_path())[0].range(),
            "bytes=" + std::to_string(f.archive_bytes.size() / 2) + "-");
  EXPECT_EQ(read_file(f.archive_path()), f.archive_bytes);
}

TEST(PrepareJavaRuntimeTest, BodyLargerThanTheArchiveStopsAndDeletesThePartial) {
  JavaFixture f;
  f.add_archive(small_runtime());
  f.server.serve_bytes(f.url_path(), f.archive_bytes + std::string(100000, 'y'));
  const auto java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), LauncherError::java_archive("Архив Java больше ожидаемого"));
  EXPECT_EQ(f.server.requests(f.url_path()).size(), 3u);
  EXPECT_FALSE(stdfs::exists(f.partial_path()));
  EXPECT_FALSE(stdfs::exists(f.runtime_dir()));
}

TEST(PrepareJavaRuntimeTest, WrongBodiesFailWithTheirOwnErrors) {
  {
    JavaFixture f;
    const JavaDownload& d = f.add_archive(small_runtime());
    f.server.serve_wrong_content(f.url_path(), f.archive_bytes);
    const auto java = f.prepare();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error(), LauncherError::hash_mismatch(d.id));
    EXPECT_FALSE(stdfs::exists(f.partial_path())) << "a wrong digest is not kept for resuming";
  }
  {
    JavaFixture f;
    const JavaDownload& d = f.add_archive(small_runtime());
    f.server.serve_bytes(f.url_path(), f.archive_bytes.substr(0, 10), {.honour_range = false});
    const auto java = f.prepare();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error(),
              LauncherError::network("Неверный размер Java: 10 вместо " + std::to_string(d.size)));
    EXPECT_EQ(read_file(f.partial_path()), f.archive_bytes.substr(0, 10)) << "kept for resuming";
  }
}

TEST(PrepareJavaRuntimeTest, ARedirectToPlainHttpIsRefusedBeforeAnythingIsSentThere) {
  JavaFixture f;
  TestServer plain(TestServerOptions{.plain_http = true});
  f.add_download("an archive over plain http");
  plain.serve_bytes("/java", f.archive_bytes);
  f.server.serve_redirect(f.url_path(), plain.url("/java"));
  const auto java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(display_text(java.error()), "Сетевая ошибка: Для Java разрешён только HTTPS: jdk-17");
  EXPECT_EQ(f.server.requests(f.url_path()).size(), 3u) << "refused on each attempt";
  EXPECT_TRUE(plain.requests("/java").empty());
  EXPECT_FALSE(stdfs::exists(f.archive_path()));
}

TEST(PrepareJavaRuntimeTest, ThreeFailedAttemptsAnswerTheThirdError) {
  JavaFixture f;
  const JavaDownload& d = f.add_download("never served");
  f.tuning.first_retry_pause = std::chrono::milliseconds(100);
  f.tuning.second_retry_pause = std::chrono::milliseconds(200);
  RecordingLog log;
  const auto started = std::chrono::steady_clock::now();
  const auto java = f.prepare();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error().kind, ErrorKind::Network);
  EXPECT_NE(java.error().detail.find("404"), std::string::npos) << java.error();
  EXPECT_EQ(f.server.requests(f.url_path()).size(), 3u);
  EXPECT_GE(took, std::chrono::milliseconds(300)) << "the pauses after attempts 1 and 2";
  EXPECT_EQ(log.with_code("[VL-JRE-130]").size(), 3u);
  const auto retries = log.with_code("[VL-JRE-139]");
  ASSERT_EQ(retries.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(retries[i],
              "WARN velk_launcher_lib::java [VL-JRE-139] phase=download outcome=retry runtime_ref=" +
                  d.sha256.substr(0, 12) + " attempt=" + std::to_string(i + 1) + " class=network");
  EXPECT_TRUE(log.with_code("[VL-JRE-140]").empty());
}

TEST(PrepareJavaRuntimeTest, SelectionAndPathChecksComeFirst) {
  JavaFixture f;
  f.add_archive(small_runtime());
  f.java.downloads.back().platform = {"any", "any"};
  auto java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), LauncherError::java_unavailable());

  f.java.downloads.back().platform = {"linux", "x86_64"};
  f.java.downloads.back().id = "../jdk";
  java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), LauncherError::unsafe_path("../jdk"));

  f.java.downloads.back().id = "jdk-17";
  f.java.downloads.back().executablePath = "/bin/java";
  java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), LauncherError::unsafe_path("/bin/java"));
  EXPECT_FALSE(stdfs::exists(f.runtimes()));
  EXPECT_TRUE(f.server.requests(f.url_path()).empty());
}

TEST(PrepareJavaRuntimeTest, SizeDifferentFromTheManifestFailsTheArchiveCheck) {
  JavaFixture f;
  JavaDownload& d = f.add_archive(small_runtime());
  write_file(f.archive_path(), f.archive_bytes);
  d.size += 1;  // the digest still matches the cached archive
  const auto java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), LauncherError::java_archive("Размер архива не совпал"));
}

TEST(PrepareJavaRuntimeTest, FindsTheExecutableUnderATopFolderButNotTooDeep) {
  {
    JavaFixture f;
    f.add_archive({file_entry("jdk-17.0.9+9/bin/java", "j", 0755)}, "zip");
    const auto java = f.prepare();
    ASSERT_TRUE(java) << java.error();
    EXPECT_EQ(*java, f.runtime_dir() + "/jdk-17.0.9+9/bin/java");
  }
  {
    JavaFixture f;
    f.add_archive({file_entry("a/b/c/d/bin/java", "j", 0755)});
    const auto java = f.prepare();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error(), LauncherError::java_archive("java executable отсутствует в архиве"));
  }
}

TEST(PrepareJavaRuntimeTest, LeftoversOfAnEarlierRunAreReplaced) {
  JavaFixture f;
  f.add_archive(small_runtime());
  write_file(f.runtimes() + "/.jdk-17.extracting/stale", "from a crash");
  write_file(f.runtime_dir() + "/broken", "a runtime without java");
  ASSERT_TRUE(f.prepare());
  EXPECT_EQ(testing::tree_of(f.runtime_dir()), (std::vector<std::string>{"bin", "bin/java", "release"}));
  EXPECT_FALSE(stdfs::exists(f.runtimes() + "/.jdk-17.extracting"));
}

// An unpacked archive may hold folders that deny their owner the right to change them; a player
// (not root) can still replace what an earlier run left.
TEST(PrepareJavaRuntimeTest, LeftoversWithReadOnlyFoldersAreReplacedAsAPlayer) {
  testing::TempDir open_to_all;
  stdfs::permissions(open_to_all.path(), stdfs::perms::all | stdfs::perms::sticky_bit);
  // Before the fixture: its files are the player's, and its pool's threads take the file access.
  const testing::TempFolderOverride player_temp(open_to_all.str());
  const testing::UnprivilegedFileAccess player;
  {
    JavaFixture f;
    f.add_archive(small_runtime());
    for (const std::string& leftover : {f.runtimes() + "/.jdk-17.extracting", f.runtime_dir()}) {
      write_file(leftover + "/lib/security/stale", "from an earlier run");
      stdfs::permissions(leftover + "/lib/security", stdfs::perms::owner_read | stdfs::perms::owner_exec);
      stdfs::permissions(leftover + "/lib", stdfs::perms::owner_read | stdfs::perms::owner_exec);
    }
    const auto java = f.prepare();
    ASSERT_TRUE(java) << java.error();
    EXPECT_EQ(testing::tree_of(f.runtime_dir()), (std::vector<std::string>{"bin", "bin/java", "release"}));
    EXPECT_FALSE(stdfs::exists(f.runtimes() + "/.jdk-17.extracting"));
  }
}

TEST(PrepareJavaRuntimeTest, ExtractionFailureIsAnsweredAsIs) {
  JavaFixture f;
  f.add_archive({file_entry("bin/java", "j", 0755), testing::symlink_entry("bin/jre", "/usr")});
  const auto java = f.prepare();
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), LauncherError::java_archive("Ссылки в runtime-архиве запрещены"));
  EXPECT_FALSE(stdfs::exists(f.runtime_dir()));
}

TEST(PrepareJavaRuntimeTest, WaiterAnswersTheRuntimeTheHolderFinished) {
  JavaFixture f;
  f.add_archive(small_runtime());
  stdfs::create_directories(f.runtimes());
  auto holder = lock_java_runtime(f.runtimes() + "/.jdk-17.lock");
  ASSERT_TRUE(holder);
  RecordingLog log;
  auto waiter = std::async(std::launch::async, [&] { return f.prepare(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log.with_code("[VL-JRE-110]").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(log.with_code("[VL-JRE-110]").size(), 1u);
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the waiter must not pass the held lock";
  write_file(f.runtime_dir() + "/bin/java", "finished by the holder");
  holder->reset();
  const auto java = waiter.get();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, f.runtime_dir() + "/bin/java");
  EXPECT_EQ(codes(log),
            (std::vector<std::string>{"[VL-JRE-100]", "[VL-JRE-110]", "[VL-JRE-111]", "[VL-JRE-112]"}));
  EXPECT_TRUE(f.server.requests(f.url_path()).empty());
  EXPECT_EQ(f.stages(), (std::vector<std::string>{"java-waiting", "java-ready"}));
}

}  // namespace
}  // namespace velk
