/*
 * These tests run install_launcher_update_answer end to end against the fixture's local server,
 * its recording process starter and its exit recorder. Each test pends a signed record for a
 * served payload, runs the install, and then inspects the staged file, the recorded starts and
 * exit codes, the pending record and the emitted events. Several tests hook
 * "launcher-update-waiting", which the install emits only when play makes it wait, to change files
 * or end play exactly between the download and the start. Threaded tests run the install on a
 * jthread and poll with deadlines. Two plain tests check the errors the real starters report.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "app/game_log_hold.h"
#include "app/launcher_notice.h"
#include "app/update_test_support.h"
#include "downloader/file_digest.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::kApiHost;
using testing::read_file;
using testing::signed_record;
using testing::write_file;

// Size of the served payload and of what the records declare. The progress test expects it as the
// total of every event.
constexpr size_t kSize = 2'000'000;

// The digest a record declares for a payload. One test upper-cases it to show the comparison
// ignores letter case.
std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

class InstallLauncherUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_dev_key()) GTEST_SKIP() << "no development key in this build";
  }

  // A pending record for `payload` at `path`, signed as the server would publish it.
  PortableUpdate pend(const std::string& path, const std::string& payload,
                      std::string version = testing::newer_launcher_version()) {
    // The record is signed with the development key for a URL on the trusted API host. It is left
    // in pending, as a successful check would leave it.
    PortableUpdate record =
        signed_record(version, "n", f.server.url_on(kApiHost, path), sha256_of(payload), payload.size());
    f.pending.replace(record);
    return record;
  }
  Result<std::string> install() { return install_launcher_update_answer(f.app, f.pending, f.runtime); }
  // The default version is the one pend signs, so paths() names the files the install claims and
  // stages.
  StagingPaths paths(const std::string& version = testing::newer_launcher_version()) const {
    return staging_paths(f.updates_folder(), version);
  }

  testing::UpdateFixture f;
  // The ELF-case test flips single bytes of this payload to build variants of the same size that
  // the install must refuse.
  const std::string payload = testing::elf_payload(kSize);
};

TEST_F(InstallLauncherUpdate, StagesTheVerifiedExecutableStartsItAndAsksToExit) {
  // A leftover partial of the same version gets claimed and overwritten. The staged file of
  // another version is left untouched, as the asserts below check.
  write_file(paths().partial, "left over from an interrupted run");
  write_file(paths("0.6.9").staged, "an older staged file");
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);

  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "null");

  EXPECT_EQ(read_file(paths().staged), payload);
  EXPECT_EQ(stdfs::status(paths().staged).permissions() & stdfs::perms::owner_exec, stdfs::perms::owner_exec);
  EXPECT_FALSE(stdfs::exists(paths().partial));
  EXPECT_EQ(read_file(paths("0.6.9").staged), "an older staged file");
  ASSERT_EQ(f.started.size(), 1u);
  // The starter receives the staged path, the swap flag and the installed executable, which the
  // fixture places at install/velk-launcher.
  EXPECT_EQ(f.started[0], (std::vector<std::string>{paths().staged, "--apply-portable-update",
                                                    f.dir / "install/velk-launcher"}));
  EXPECT_EQ(f.exit_codes, std::vector<int>{0});
  EXPECT_FALSE(f.pending.take());
  // payload_client_options clears the user agent, so the file request carries no User-Agent
  // header.
  EXPECT_FALSE(f.server.requests("/files/velk").at(0).has_header("User-Agent"));

  const auto progress = f.events.payloads("launcher-update-progress");
  ASSERT_FALSE(progress.empty());
  // downloaded must grow strictly from event to event, and the last event must report the full
  // size as both downloaded and total.
  uint64_t previous = 0;
  for (const nlohmann::json& p : progress) {
    EXPECT_EQ(p["total"], kSize);
    EXPECT_GT(p["downloaded"].get<uint64_t>(), previous);
    previous = p["downloaded"].get<uint64_t>();
  }
  EXPECT_EQ(progress.back(), (nlohmann::json{{"downloaded", kSize}, {"total", kSize}}));
  // Nothing holds play here, so close_play_when_idle closes at once and never emits the waiting
  // event.
  EXPECT_TRUE(f.events.payloads("launcher-update-waiting").empty()) << "nothing to wait for";
}

// The download goes to the host the check compared. libcurl reads the record's text otherwise
// than the URL parser: to it all before the "@" is a user name and the host comes after it,
// while to the parser the backslash ends the host and the rest is the path.
TEST_F(InstallLauncherUpdate, FetchesFromTheHostTheCheckCompared) {
  const std::string port = std::to_string(f.server.port());
  const std::string parser_path = "/@" + std::string(testing::kOtherHost) + ":" + port + "/files/velk";
  // The server answers both paths. Which one receives the request shows how the client read the
  // URL.
  f.server.serve_bytes(parser_path, payload);
  f.server.serve_bytes("/files/velk", payload);
  const std::string url = "https://" + std::string(testing::kSiteHost) + ":" + port + "\\@" +
                          testing::kOtherHost + ":" + port + "/files/velk";
  // The record is signed here directly rather than with signed_record, so that this URL goes into
  // the signed payload exactly as written.
  PortableUpdate record{
      testing::newer_launcher_version(), "n", url, sha256_of(payload), kSize, "", "Ed25519", "velk-dev-key"};
  record.signature =
      testing::base64_of(testing::ed25519_sign(VELK_DEV_KEY_FILE, portable_update_payload(record)));
  f.pending.replace(record);

  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_file(paths().staged), payload);
  // No request reaches the plain path. The single request arrives at the parser's path with the
  // site host in Host, so the client used the host the check compared.
  EXPECT_TRUE(f.server.requests("/files/velk").empty());
  const auto fetched = f.server.requests(parser_path);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].header("Host"), std::string(testing::kSiteHost) + ":" + port);
}

TEST_F(InstallLauncherUpdate, ComparesTheDigestWithoutLetterCase) {
  f.server.serve_bytes("/files/velk", payload);
  PortableUpdate record =
      signed_record(testing::newer_launcher_version(), "n", f.server.url_on(kApiHost, "/files/velk"),
                    testing::upper(sha256_of(payload)), kSize);
  f.pending.replace(record);
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_file(paths().staged), payload);
}

TEST_F(InstallLauncherUpdate, RefusesWhatTheServerSendsWrong) {
  const std::string url_of_missing = f.server.url_on(kApiHost, "/files/missing");
  // Replacing the first two bytes keeps the size at kSize, so only the system check can refuse
  // this file.
  const std::string windows = "MZ" + payload.substr(2);
  // ELF files this system cannot run, each one header field away from the accepted payload.
  const auto with_byte = [&](size_t at, unsigned char value) {
    std::string bytes = payload;
    bytes[at] = static_cast<char>(value);
    return bytes;
  };
  const std::string x32 = with_byte(4, 1);           // ELFCLASS32 with the x86-64 machine
  const std::string big_endian = with_byte(5, 2);    // ELFDATA2MSB
  const std::string relocatable = with_byte(16, 1);  // ET_REL: an object file, not a program
  const std::string aarch64 = with_byte(18, 183);    // EM_AARCH64
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> serve;
    std::string expected;  // display text, or its start for the client's own texts
    bool partial_left;
    std::string signed_payload;
  };
  using testing::Framing;
  // Length mismatches on declared bodies fail on size, and a chunked overflow fails on the
  // declared size. A chunked body one byte short passes framing and fails only the digest.
  // signed_payload is what the record's digest and size are signed for, so the wrong-system cases
  // pass the digest and fail the system check. Only the two cut-off bodies leave a partial file
  // behind.
  const Case cases[] = {
      {"declared one byte more", [&](const std::string& p) { f.server.serve_bytes(p, payload + "x"); },
       "Ошибка безопасного обновления лаунчера: Размер обновления на сервере изменился", false, payload},
      {"declared one byte less", [&](const std::string& p) { f.server.serve_bytes(p, payload.substr(1)); },
       "Ошибка безопасного обновления лаунчера: Размер обновления на сервере изменился", false, payload},
      {"chunked one byte too many",
       [&](const std::string& p) { f.server.serve_bytes(p, payload + "x", {.framing = Framing::Chunked}); },
       "Ошибка безопасного обновления лаунчера: Обновление превышает объявленный размер", false, payload},
      {"chunked one byte short",
       [&](const std::string& p) {
         f.server.serve_bytes(p, payload.substr(1), {.framing = Framing::Chunked});
       },
       "Ошибка безопасного обновления лаунчера: Контрольная сумма обновления не совпала", false, payload},
      {"other bytes", [&](const std::string& p) { f.server.serve_wrong_content(p, payload); },
       "Ошибка безопасного обновления лаунчера: Контрольная сумма обновления не совпала", false, payload},
      {"short body", [&](const std::string& p) { f.server.serve_short_body(p, payload, kSize / 2); },
       "Сетевая ошибка: ", true, payload},
      {"aborted mid-body",
       [&](const std::string& p) { f.server.serve_close_mid_body(p, payload, kSize / 2); },
       "Сетевая ошибка: ", true, payload},
      {"404", [&](const std::string& p) { f.server.serve_status(p, 404); },
       "Сетевая ошибка: HTTP status client error (404 Not Found) for url (", false, payload},
      {"500", [&](const std::string& p) { f.server.serve_status(p, 500); },
       "Сетевая ошибка: HTTP status server error (500 Internal Server Error) for url (", false, payload},
      {"a Windows program, correctly signed", [&](const std::string& p) { f.server.serve_bytes(p, windows); },
       "Ошибка безопасного обновления лаунчера: Обновление не подходит для этой системы", false, windows},
      {"a 32-bit ELF program", [&](const std::string& p) { f.server.serve_bytes(p, x32); },
       "Ошибка безопасного обновления лаунчера: Обновление не подходит для этой системы", false, x32},
      {"a big-endian ELF program", [&](const std::string& p) { f.server.serve_bytes(p, big_endian); },
       "Ошибка безопасного обновления лаунчера: Обновление не подходит для этой системы", false, big_endian},
      {"an ELF object file", [&](const std::string& p) { f.server.serve_bytes(p, relocatable); },
       "Ошибка безопасного обновления лаунчера: Обновление не подходит для этой системы", false, relocatable},
      {"an aarch64 ELF program", [&](const std::string& p) { f.server.serve_bytes(p, aarch64); },
       "Ошибка безопасного обновления лаунчера: Обновление не подходит для этой системы", false, aarch64},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own path, so a handler from an earlier case cannot answer it. The
    // partial is rewritten each time, so partial_left shows what the failure did with the file it
    // claimed.
    const std::string path = "/files/case-" + std::to_string(++n);
    write_file(paths().partial, "left over");
    c.serve(path);
    pend(path, c.signed_payload);
    auto answer = install();
    ASSERT_FALSE(answer);
    // rfind with position 0 works as a starts-with test, since the network texts continue with the
    // URL.
    EXPECT_EQ(display_text(answer.error()).rfind(c.expected, 0), 0u) << display_text(answer.error());
    EXPECT_EQ(stdfs::exists(paths().partial), c.partial_left);
    EXPECT_FALSE(stdfs::exists(paths().staged));
    EXPECT_TRUE(f.started.empty());
    EXPECT_TRUE(f.exit_codes.empty());
    // A failure also empties pending, so trying again needs a new check.
    EXPECT_FALSE(f.pending.take());
  }
}

TEST_F(InstallLauncherUpdate, NeedsACheckFirstAndAgainAfterAFailure) {
  const std::string nothing = "Ошибка безопасного обновления лаунчера: сначала проверьте наличие обновления";
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(display_text(answer.error()), nothing);

  f.server.serve_status("/files/velk", 404);
  pend("/files/velk", payload);
  // The failed install already took the record. The retry therefore gets the same refusal as when
  // nothing was pending, and the server saw only the first request.
  ASSERT_FALSE(install());
  answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(display_text(answer.error()), nothing);
  EXPECT_EQ(f.server.requests("/files/velk").size(), 1u);
}

TEST_F(InstallLauncherUpdate, RefusesBeforeDownloadingWhenItCouldNotFinish) {
  // A whole launcher at `name`, which the install is told it runs from.
  const auto runs_from = [&](const std::string& name) {
    testing::write_launcher(f.dir / name);
    // The install is pointed at a full launcher copy, so only its file name decides whether
    // check_swap_may_replace refuses it.
    f.runtime.running_executable = [this, name]() -> Result<std::string> { return f.dir / name; };
  };
  const auto refused_path = [&](const std::string& name) {
    return "Ошибка безопасного обновления лаунчера: обновление не может заменить файл, из которого "
           "запущен лаунчер (" +
           (f.dir / name) + "); играть можно на этой версии";
  };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"the launcher's folder cannot be written",
       [&] {
         // The parent folder "gone" does not exist, so mkstemp in the write check fails with
         // ENOENT, which gives the os error 2 text.
         f.runtime.running_executable = [&]() -> Result<std::string> { return f.dir / "gone/velk-launcher"; };
       },
       "Ошибка безопасного обновления лаунчера: Нет прав на запись в папку лаунчера: No such file or "
       "directory (os "
       "error 2)"},
      {"no local data folder",
       [&] {
         f.runtime.local_data_folder = []() -> Expected<std::string, std::string> {
           return unexpected(std::string("unknown path"));
         };
       },
       "Ошибка безопасного обновления лаунчера: unknown path"},
      {"the record no longer passes", [&] { f.runtime.settings.trusted_hosts = {"velk.test"}; },
       "Ошибка безопасного обновления лаунчера: Обновление получено с недоверенного сервера"},
      {"its swap failed and started this launcher",
       [&] { f.runtime.failed_update_version = testing::newer_launcher_version(); },
       "Ошибка безопасного обновления лаунчера: не удалось заменить файл лаунчера, работает прежняя "
       "версия; перезапустите лаунчер, чтобы попробовать снова"},
      // Paths the swap would refuse, in a folder that can be written.
      {"the launcher runs under a backup's name", [&] { runs_from("install/velk-launcher.velk-backup"); },
       refused_path("install/velk-launcher.velk-backup")},
      {"the launcher runs under a staged copy's name",
       [&] { runs_from("install/VELK-Launcher-0.7.0.velk-update"); },
       refused_path("install/VELK-Launcher-0.7.0.velk-update")},
      {"the launcher's file was replaced while it ran",
       [&] {
         f.runtime.running_executable = [&]() -> Result<std::string> {
           return f.dir / "install/velk-launcher (deleted)";
         };
       },
       refused_path("install/velk-launcher (deleted)")},
  };
  f.server.serve_bytes("/files/velk", payload);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The runtime is restored after every case, so one arrangement never carries into the next.
    UpdateRuntime saved = f.runtime;
    c.arrange();
    pend("/files/velk", payload);
    auto answer = install();
    f.runtime = saved;
    ASSERT_FALSE(answer);
    EXPECT_EQ(display_text(answer.error()), c.expected);
    EXPECT_FALSE(f.pending.take());
    // Every refusal comes before fs::create_directories, so the updates folder never appears, and
    // the server below never sees a request.
    EXPECT_FALSE(stdfs::exists(f.updates_folder()));
  }
  EXPECT_TRUE(f.server.requests("/files/velk").empty());
}

TEST_F(InstallLauncherUpdate, InstallsAnotherVersionThanTheOneWhoseSwapFailed) {
  // Only that exact version is refused. A record for the next version installs and asks to exit as
  // usual.
  f.runtime.failed_update_version = testing::newer_launcher_version();
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload, testing::newer_launcher_version(2));
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_file(paths(testing::newer_launcher_version(2)).staged), payload);
  EXPECT_EQ(f.exit_codes, std::vector<int>{0});
}

TEST_F(InstallLauncherUpdate, LeavesAPartialFileThatAnotherLauncherWritesAlone) {
  write_file(paths().partial, "another launcher's download");
  // An exclusive non-blocking flock on the partial stands for another launcher writing it. The
  // install refuses before any request and leaves the file's text as it was.
  const int other = ::open(paths().partial.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  auto answer = install();
  ::close(other);
  ASSERT_FALSE(answer);
  // Told in the update's words: nothing is wrong with the files, and this version plays on.
  EXPECT_EQ(display_text(answer.error()),
            "Ошибка безопасного обновления лаунчера: это обновление уже загружает другой запущенный "
            "лаунчер; играть можно на этой версии");
  EXPECT_EQ(read_file(paths().partial), "another launcher's download");
  EXPECT_TRUE(f.server.requests("/files/velk").empty());
}

TEST_F(InstallLauncherUpdate, KeepsTheStagedFileWhenItCannotBeStarted) {
  f.runtime.start_process = [](int, const std::string&, const std::vector<std::string>&) -> Status {
    return unexpected(LauncherError::launcher_update("Permission denied (os error 13)"));
  };
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(display_text(answer.error()),
            "Ошибка безопасного обновления лаунчера: Permission denied (os error 13)");
  // A start that fails keeps the checked staged file and requests no exit.
  EXPECT_EQ(read_file(paths().staged), payload);
  EXPECT_TRUE(f.exit_codes.empty());
}

using testing::HookedEvents;

// A game running, or a press being prepared, when the download ends: the swap waits for it,
// lets presses begin while it waits, and refuses them once it leaves.
TEST_F(InstallLauncherUpdate, WaitsForPlayToEndBeforeItStartsTheSwap) {
  // A held PlayActivityHold counts as a running game. The optional lets reset end it at a chosen
  // moment.
  auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  std::atomic<bool> done = false;
  Result<std::string> answer = std::string();
  // The install runs on its own thread because it blocks in close_play_when_idle until play ends.
  std::jthread installer([&] {
    answer = install();
    done = true;
  });
  // The deleter runs when the test leaves this scope, even after a failed assertion. It ends the
  // game so the installer can finish and the jthread's join does not hang.
  const std::shared_ptr<void> unblock(nullptr, [&](void*) { game.reset(); });  // on a failed assertion
  const auto waiting = [&] { return !f.events.payloads("launcher-update-waiting").empty(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop polls every 10 ms for up to 60 s and stops early if the install ended without
  // waiting.
  while (!waiting() && !done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waiting()) << "the install did not wait";
  EXPECT_EQ(f.events.payloads("launcher-update-waiting"),
            std::vector<nlohmann::json>{nlohmann::json::object()});
  // The download is already staged and checked when the wait begins.
  EXPECT_EQ(read_file(paths().staged), payload) << "waits with the checked download in place";

  // A press while it waits plays with this launcher; the swap waits for it too. Had the install
  // stopped waiting when the first activity ended, it would close the gate and start the swap
  // at once; watched for a while, it does neither while the second press lasts.
  ASSERT_TRUE(f.app.play_activity->try_begin());
  game.reset();
  EXPECT_EQ(f.app.play_activity->count(), 1);
  const auto watch_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!done && std::chrono::steady_clock::now() < watch_until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(done) << "the install ended while a press was counted";
  // This try_begin also succeeds, which raises the count to two. That is why end is called twice
  // below.
  EXPECT_TRUE(f.app.play_activity->try_begin()) << "the gate closed while a press was counted";
  f.app.play_activity->end();
  EXPECT_EQ(f.events.payloads("launcher-update-waiting").size(), 1u) << "told the windows once";
  f.app.play_activity->end();
  // Once the count reaches zero the install starts the swap once and asks to exit. The gate stays
  // closed because the install marked itself as leaving.
  installer.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(f.started.size(), 1u);
  EXPECT_EQ(f.exit_codes, std::vector<int>{0});
  EXPECT_FALSE(f.app.play_activity->try_begin()) << "a press after the swap started is refused";
  EXPECT_EQ(f.events.payloads("launcher-update-waiting").size(), 1u);
}

// While this install waited for a game, another launcher installed a version of its own (a newer
// one, say): the waiting install does not step back over it. It leaves the installed file alone,
// drops its download, tells the player and lets them play on.
TEST_F(InstallLauncherUpdate, LeavesALauncherInstalledWhileItWaitedAlone) {
  const std::string installed = f.dir / "install/velk-launcher";
  // A different payload variant, so the installed file's bytes show which launcher's file ended up
  // in place.
  const std::string newer = testing::elf_payload(kSize, 3);
  auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
  // The hook runs when the waiting event is emitted. Renaming a new file over the installed one
  // changes its identity, so check_installed_unchanged refuses. It also drops the staged file,
  // which is still the one the install holds.
  HookedEvents replacing(f.events, "launcher-update-waiting", [&] {
    // As a swap does: the new file written beside the installed one, renamed over it.
    write_file(installed + ".velk-new", newer);
    stdfs::rename(installed + ".velk-new", installed);
    game.reset();
  });
  // The hooked events are used only for this install and restored afterwards.
  f.app.events = &replacing;
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  auto answer = install();
  f.app.events = &f.events;
  ASSERT_FALSE(answer);
  EXPECT_EQ(display_text(answer.error()),
            "Ошибка безопасного обновления лаунчера: файл лаунчера заменил другой запущенный лаунчер; это "
            "обновление не установлено, перезапустите лаунчер, чтобы открыть установленную версию");
  EXPECT_EQ(read_file(installed), newer);
  EXPECT_FALSE(stdfs::exists(paths().staged)) << "the download that is no longer the next step";
  EXPECT_TRUE(f.started.empty());
  EXPECT_TRUE(f.exit_codes.empty());
  // OpenGateOnFailure reopened play when the install failed after closing the gate.
  EXPECT_TRUE(f.app.play_activity->try_begin()) << "this launcher stays and may play";
  f.app.play_activity->end();
}

// The update applies right after the game it waited for, and the windows close: what the page
// told the player at the game's end is kept for the launcher that starts next, which says it.
// Without a wait, an older press's notice is not carried.
TEST_F(InstallLauncherUpdate, CarriesWhatThePlayerWasToldAtThePlaysEndToTheNextLauncher) {
  const std::string data = f.dir / "data";
  stdfs::create_directories(data);
  f.app.data_folder = [&]() -> Expected<std::string, std::string> { return data; };
  const std::string told = "Minecraft завершился с кодом 1. Проверьте логи игры.";
  // A page play flow begins, and the hook ends it with the player's message while the install
  // waits. Because the install waited, that message is written as the notice for the next
  // launcher.
  ASSERT_TRUE(f.app.page_play_flows.begin());
  HookedEvents ending(f.events, "launcher-update-waiting", [&] { f.app.page_play_flows.end(told); });
  f.app.events = &ending;
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  auto answer = install();
  f.app.events = &f.events;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(f.started.size(), 1u);
  auto notice = take_launcher_notice(data);
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_EQ(*notice, std::optional<std::string>(told));
  // Taking the notice removes it, so a second take finds nothing.
  auto again = take_launcher_notice(data);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, std::nullopt) << "said once";

  SCOPED_TRACE("no wait");
  // The first install closed the gate and, having left, never reopened it.
  f.app.play_activity->reopen();  // as in a new launcher
  pend("/files/velk", payload);
  ASSERT_TRUE(install());
  // This install did not wait, so the message from the earlier play is not written again.
  auto none = take_launcher_notice(data);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);
}

// The game-log window holds the launcher while it is open: the update that waited for the game
// does not close it before the player has seen the game's last lines; it goes once it is closed.
TEST_F(InstallLauncherUpdate, WaitsForTheGameLogWindowToClose) {
  // An open game-log window holds play like a running game. Opening it again does not add a second
  // hold.
  GameLogWindowHold log_window(f.app.play_activity);
  log_window.opened();
  log_window.opened();  // brought up again: still one hold
  auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
  std::atomic<bool> game_ended = false;
  HookedEvents ending(f.events, "launcher-update-waiting", [&] {
    game.reset();
    game_ended = true;
  });
  f.app.events = &ending;
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  std::atomic<bool> done = false;
  Result<std::string> answer = std::string();
  std::jthread installer([&] {
    answer = install();
    done = true;
  });
  // The deleter closes the window on any exit from the test, so the installer thread can finish.
  const std::shared_ptr<void> unblock(nullptr, [&](void*) { log_window.closed(); });  // on a failed assertion
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!game_ended && !done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(game_ended) << "the install did not wait";
  // Once the game ends, the window's hold alone keeps the install waiting.
  EXPECT_EQ(f.app.play_activity->count(), 1) << "the game has ended; the open window still holds";
  EXPECT_FALSE(done);
  EXPECT_TRUE(f.exit_codes.empty());
  log_window.closed();
  installer.join();
  f.app.events = &f.events;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(f.started.size(), 1u);
  EXPECT_EQ(f.exit_codes, std::vector<int>{0});
  // After the install has left, opening the window no longer holds anything, so the count stays at
  // zero.
  log_window.opened();  // the launcher is leaving: nothing more is held
  EXPECT_EQ(f.app.play_activity->count(), 0);
}

TEST_F(InstallLauncherUpdate, AllowsPlayAgainWhenTheSwapDoesNotStart) {
  f.runtime.start_process = [](int, const std::string&, const std::vector<std::string>&) -> Status {
    return unexpected(LauncherError::launcher_update("Permission denied (os error 13)"));
  };
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  ASSERT_FALSE(install());
  // The starter fails after the gate was closed, and OpenGateOnFailure reopens it, so a new press
  // is allowed.
  EXPECT_TRUE(f.app.play_activity->try_begin());
  f.app.play_activity->end();
}

TEST_F(InstallLauncherUpdate, RefusesWhenAnotherInstallIsLeavingAlready) {
  // Closing the gate first makes the install's own close_when_idle return false, which gives the
  // "already installing" refusal.
  ASSERT_TRUE(f.app.play_activity->close_when_idle({}));
  f.server.serve_bytes("/files/velk", payload);
  pend("/files/velk", payload);
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(display_text(answer.error()),
            "Ошибка безопасного обновления лаунчера: обновление лаунчера уже устанавливается");
  EXPECT_TRUE(f.started.empty());
  EXPECT_TRUE(f.exit_codes.empty());
}

// What is started is the file that was checked: a file of the same size with other bytes put
// at the staged path after the download is refused (and play is allowed again), and a link put
// there after the check is not what runs.
TEST_F(InstallLauncherUpdate, StartsTheCheckedFileWhateverItsPathNamesByThen) {
  f.server.serve_bytes("/files/velk", payload);
  {
    SCOPED_TRACE("another file before the check");
    auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
    HookedEvents planting(f.events, "launcher-update-waiting", [&] {
      // During the wait the staged file is replaced with other bytes of the same size. The
      // re-check after the wait refuses it with the checksum error.
      stdfs::remove(paths().staged);
      write_file(paths().staged, testing::elf_payload(kSize, 2));
      game.reset();
    });
    f.app.events = &planting;
    pend("/files/velk", payload);
    auto answer = install();
    f.app.events = &f.events;
    ASSERT_FALSE(answer);
    EXPECT_EQ(display_text(answer.error()),
              "Ошибка безопасного обновления лаунчера: Контрольная сумма обновления не совпала");
    EXPECT_TRUE(f.started.empty());
    EXPECT_TRUE(f.exit_codes.empty());
    EXPECT_TRUE(f.app.play_activity->try_begin()) << "this launcher stays and may play";
    f.app.play_activity->end();
  }
  SCOPED_TRACE("a link after the check");
  const std::string outside = f.dir / "outside";
  write_file(outside, "the player's program");
  // The wrapper swaps the staged path for a link right before the recorded starter runs. The
  // starter receives the checked descriptor, so the payload's bytes are what run.
  const ExecutableStarter record = f.runtime.start_process;
  f.runtime.start_process = [&](int program, const std::string& name, const std::vector<std::string>& args) {
    stdfs::remove(paths().staged);
    stdfs::create_symlink(outside, paths().staged);
    return record(program, name, args);
  };
  pend("/files/velk", payload);
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(f.started_bytes.size(), 1u);
  EXPECT_TRUE(f.started_bytes[0] == payload) << "the checked file is started, not the link's target";
  EXPECT_EQ(read_file(outside), "the player's program");
}

// The staged file gone while the install waits for play (a player's clean-up, say): this
// launcher stays, says so in the update's words, and may play again.
TEST_F(InstallLauncherUpdate, RefusesInItsOwnWordsWhenTheUpdateIsGoneAfterTheWait) {
  f.server.serve_bytes("/files/velk", payload);
  auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
  // Removing the staged file during the wait makes opening it after the wait fail with the
  // update's own message, and play is allowed again.
  HookedEvents deleting(f.events, "launcher-update-waiting", [&] {
    EXPECT_TRUE(stdfs::remove(paths().staged));
    game.reset();
  });
  f.app.events = &deleting;
  pend("/files/velk", payload);
  auto answer = install();
  f.app.events = &f.events;
  ASSERT_FALSE(answer);
  EXPECT_EQ(display_text(answer.error()),
            "Ошибка безопасного обновления лаунчера: загруженное обновление исчезло из папки обновлений; "
            "играть можно на этой версии");
  EXPECT_TRUE(f.started.empty());
  EXPECT_TRUE(f.exit_codes.empty());
  EXPECT_TRUE(f.app.play_activity->try_begin()) << "this launcher stays and may play";
  f.app.play_activity->end();
}

// A second launcher beside this one, installing the same version while this install waits for
// play: it must neither delete nor replace the file this one checked and is about to start.
TEST_F(InstallLauncherUpdate, ASecondLauncherLeavesTheUpdateThisOneWaitsWithAlone) {
  f.server.serve_bytes("/files/velk", payload);
  Application second;
  second.http_options = f.app.http_options;
  std::vector<int> second_exits;
  second.request_exit = [&](int code) { second_exits.push_back(code); };
  // The second launcher shares the first one's settings, folders and pending record, but counts
  // its own starts and exits.
  UpdateRuntime second_runtime = f.runtime;
  int second_starts = 0;
  second_runtime.start_process = [&](int, const std::string&, const std::vector<std::string>&) -> Status {
    ++second_starts;
    return {};
  };
  Result<std::string> second_answer = std::string();
  struct stat checked {};
  auto game = std::make_optional<PlayActivityHold>(f.app.play_activity);
  // This hook runs while the first install holds its staged file. The second install, given its
  // own fresh record, is refused without downloading, starting or exiting.
  HookedEvents beside(f.events, "launcher-update-waiting", [&] {
    ASSERT_EQ(::stat(paths().staged.c_str(), &checked), 0);
    pend("/files/velk", payload);  // the second launcher's own check
    second_answer = install_launcher_update_answer(second, f.pending, second_runtime);
    game.reset();
  });
  f.app.events = &beside;
  pend("/files/velk", payload);
  auto answer = install();
  f.app.events = &f.events;

  ASSERT_FALSE(second_answer);
  EXPECT_EQ(display_text(second_answer.error()),
            "Ошибка безопасного обновления лаунчера: это обновление уже устанавливает другой запущенный "
            "лаунчер; играть можно на этой версии");
  EXPECT_EQ(second_starts, 0);
  EXPECT_TRUE(second_exits.empty());
  EXPECT_EQ(f.server.requests("/files/velk").size(), 1u) << "the second launcher downloads nothing";
  EXPECT_FALSE(stdfs::exists(paths().partial));
  ASSERT_TRUE(answer) << answer.error();
  struct stat started {};
  ASSERT_EQ(::stat(paths().staged.c_str(), &started), 0);
  // The staged file keeps its inode, so the second launcher neither replaced nor deleted the file
  // that was checked and started.
  EXPECT_EQ(started.st_ino, checked.st_ino) << "the staged file was replaced";
  ASSERT_EQ(f.started_bytes.size(), 1u);
  EXPECT_TRUE(f.started_bytes[0] == payload);
  EXPECT_EQ(f.exit_codes, std::vector<int>{0});
}

// The real starter, given a file without execute permission, reports EACCES as "Permission denied
// (os error 13)".
TEST(StartDetachedExecutable, ReportsAFileThatCannotStart) {
  testing::TempDir dir;
  write_file(dir / "not-executable", "plain bytes");
  const platform::UniqueFd file(::open((dir / "not-executable").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  const Status started = start_detached_executable(file.get(), "velk", {"--apply-portable-update", "/x"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), LauncherError::launcher_update("Permission denied (os error 13)"));
}

// A missing program gives ENOENT, reported as "No such file or directory (os error 2)".
TEST(StartDetachedProcess, ReportsAProgramThatCannotStart) {
  testing::TempDir dir;
  const Status started = start_detached_process(dir / "missing", {"--apply-portable-update", "/x"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), LauncherError::launcher_update("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace velk
