// Kills a running sync at random moments, then lets one run to its end and
// checks what the player would see: exactly the published profile, their own
// files untouched, and an object cache that holds only whole objects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "downloader/object_cache.h"
#include "downloader/sync_test_support.h"
#include "manifest_trust/canonical_json.h"

extern char** environ;

namespace velk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::pattern;
using testing::read_file;
using testing::sha256_of;
using testing::SyncFixture;
using testing::write_file;

// Every link and rename of the driver waits this long, which stretches the
// commit of ~45 files to about half a second: a kill can land inside it.
constexpr int kPauseMs = 8;
constexpr int kProfiles = 8;
// Kills per profile: the first half at any moment before a whole run would
// commit, the second half once a commit has started.
constexpr int kKillsPerProfile = 4;
const testing::ServeOptions kTrickle{.trickle_bytes = 64 * 1024, .trickle_delay = milliseconds(4)};

// The published profile and what the player had before the first sync.
struct Published {
  std::map<std::string, std::string> expected;  // profile path -> the bytes it must end with
  std::string player_config = "config/player.cfg";
  std::string parked = "mods/minimap.jar";  // switched off while present
  std::string unknown = "mods/unknown-addon.jar";
  std::vector<std::string> disabled = {parked};
};

void publish(SyncFixture& f, const std::string& path, const std::string& content,
             const std::string& policy = "managed") {
  ManifestFile& file = f.add_file(path, content, policy, false);
  if (policy == "preserve") file.userEditable = true;
  f.server.serve_bytes("/files/" + path, content, kTrickle);
}

// 45 files of mixed sizes (two empty twins, many small, some of hundreds of KB,
// three of 1-3 MB); some already there, up to date or outdated; a preserved
// config the player has edited and a new one; a switched-off optional file;
// an unknown and an allowed extra file of the player's in protected folders.
Published publish_profile(SyncFixture& f) {
  Published p;
  for (unsigned i = 0; i < 39; ++i) {
    size_t size = 0;
    if (i >= 2 && i < 6) size = std::vector<size_t>{1, 17, 100, 512}[i - 2];
    if (i >= 6 && i < 26) size = 2000 + 900 * i;
    if (i >= 26 && i < 36) size = 100000 + 30000 * (i - 26);
    if (i >= 36) size = (i - 35) << 20;
    const std::string folder[] = {"mods/", "resources/packs/", "config/deep/"};
    const std::string path = folder[i % 3] + "file-" + std::to_string(i) + ".bin";
    const std::string content = pattern(size, i < 2 ? 0 : i);
    publish(f, path, content);
    p.expected[path] = content;
    if (i == 7 || i == 20 || i == 30) write_file(f.at(path), content);
    if (i == 10 || i == 37) write_file(f.at(path), pattern(size, 200 + i));
  }
  publish(f, p.player_config, "render_distance=12\n", "preserve");
  p.expected[p.player_config] = "render_distance=32\nfov=95\n";
  write_file(f.at(p.player_config), p.expected[p.player_config]);
  publish(f, "config/defaults.cfg", pattern(150000, 77), "preserve");
  p.expected["config/defaults.cfg"] = pattern(150000, 77);

  publish(f, p.parked, pattern(60000, 78), "optional");
  write_file(f.at(p.parked), pattern(60000, 78));
  write_file(f.at(p.unknown), "the player's own addon");
  f.manifest.allowedExtraFiles = {"config/notes"};
  p.expected["config/notes/todo.txt"] = "the player's notes";
  write_file(f.at("config/notes/todo.txt"), p.expected["config/notes/todo.txt"]);
  f.manifest.protectedDirectories = {"mods", "config"};
  f.manifest.updatePolicy.quarantineUnknown = true;

  write_file(f.dir / "manifest.json", serialize_profile_manifest(f.manifest));
  return p;
}

struct Ending {
  enum Kind { Succeeded, Failed, Killed, Other } kind = Other;
  std::string error;  // the driver's standard error
};

// A started sync_driver with its output in files; killed and reaped at the
// latest when it goes out of scope.
class DriverProcess {
 public:
  DriverProcess(const SyncFixture& f, const Published& p, bool pause) : scratch_(f.dir / "driver") {
    fs::create_directories(scratch_);
    std::vector<std::string> args = {VELK_SYNC_DRIVER, f.dir / "manifest.json", f.profile(), f.objects(),
                                     f.server.ca_file()};
    args.insert(args.end(), p.disabled.begin(), p.disabled.end());
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
      if (std::string_view(*entry).rfind("VELK_SYNC_DRIVER_PAUSE_MS=", 0) != 0) env.push_back(*entry);
    if (pause) env.push_back("VELK_SYNC_DRIVER_PAUSE_MS=" + std::to_string(kPauseMs));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::vector<char*> argv = pointers(args), envp = pointers(env);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~DriverProcess() { (void)stop(); }
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  bool started() const { return pid_ > 0 || reaped_; }
  bool ended() { return reap(WNOHANG); }
  Ending wait() {
    reap(0);
    return ending_;
  }
  // Kills it if it still runs; answers how it ended.
  Ending stop() {
    if (!reap(WNOHANG)) {
      ::kill(pid_, SIGKILL);
      reap(0);
    }
    return ending_;
  }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  bool reap(int flags) {
    if (reaped_ || pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, flags) != pid_) return false;
    reaped_ = true;
    if (WIFEXITED(status)) ending_.kind = WEXITSTATUS(status) == 0 ? Ending::Succeeded : Ending::Failed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ending_.kind = Ending::Killed;
    ending_.error = read_file(scratch_ / "stderr");
    return true;
  }

  fs::path scratch_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Ending ending_;
};

// The commit makes P/.rollback/<uuid> first and removes it last, so a folder
// there that a run leaves behind marks a run killed inside its commit.
std::set<std::string> rollback_folders(const SyncFixture& f) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(f.dir / "profile/.rollback", ignored))
    names.insert(entry.path().filename());
  return names;
}

// Waits until the driver's commit has started; false when it ended first or took too long.
bool wait_for_commit(DriverProcess& driver, const SyncFixture& f, const std::set<std::string>& before) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline && !driver.ended()) {
    if (rollback_folders(f) != before) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

// Regular files below `root`, relative to it, leaving out the top-level
// folders in `skip`; anything else (a link, a fifo) is reported as a failure.
std::set<std::string> files_below(const fs::path& root, const std::set<std::string>& skip = {}) {
  std::set<std::string> files;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it.depth() == 0 && skip.count(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || (!it->is_directory() && !it->is_regular_file()))
      ADD_FAILURE() << "not a regular file: " << relative;
    else if (it->is_regular_file())
      files.insert(relative);
  }
  return files;
}

void expect_profile_as_published(const SyncFixture& f, const Published& p) {
  std::set<std::string> expected_files;
  for (const auto& [path, content] : p.expected) expected_files.insert(path);
  // A stray partial or copy file next to a profile file shows up here.
  EXPECT_EQ(files_below(f.profile(), {".rollback", ".quarantine", ".disabled-mods"}), expected_files);
  for (const auto& [path, content] : p.expected)
    EXPECT_TRUE(read_file(f.at(path)) == content) << path << " does not hold its bytes";
  EXPECT_EQ(read_file(f.at(p.player_config)), "render_distance=32\nfov=95\n") << "the player's edits";

  EXPECT_EQ(files_below(f.dir / "profile/.disabled-mods"), std::set<std::string>{p.parked});
  EXPECT_TRUE(read_file(f.at(".disabled-mods/" + p.parked)) == pattern(60000, 78)) << "the parked copy";

  // The unknown file is moved once, whole; nothing of the engine's own lands beside it.
  const std::set<std::string> quarantined = files_below(f.dir / "profile/.quarantine");
  ASSERT_EQ(quarantined.size(), 1u) << ::testing::PrintToString(quarantined);
  const std::string moved = *quarantined.begin();
  EXPECT_EQ(moved.substr(moved.find('/') + 1), p.unknown);
  EXPECT_EQ(read_file(f.dir / ("profile/.quarantine/" + moved)), "the player's own addon");

  for (const std::string& relative : files_below(f.objects())) {
    const fs::path object = fs::path(f.objects()) / relative;
    const std::string name = object.filename();
    EXPECT_FALSE(name.ends_with(".part")) << "a partial object outlived the finished sync: " << relative;
    if (name.ends_with(".part")) continue;
    EXPECT_EQ(sha256_of(read_file(object)), name) << "object " << relative << " is not its content";
    EXPECT_EQ(object.parent_path().filename(), name.substr(0, 2)) << relative;
  }
}

size_t requests_served(const SyncFixture& f) {
  size_t count = 0;
  for (const ManifestFile& file : f.manifest.files) count += f.server.requests("/files/" + file.path).size();
  return count;
}

// One full run to its end, then a second that must find nothing to fetch.
void finish_and_check(const SyncFixture& f, const Published& p) {
  const Ending last = DriverProcess(f, p, false).wait();
  ASSERT_EQ(last.kind, Ending::Succeeded) << last.error;
  expect_profile_as_published(f, p);
  const size_t served = requests_served(f);
  const Ending again = DriverProcess(f, p, false).wait();
  ASSERT_EQ(again.kind, Ending::Succeeded) << again.error;
  EXPECT_EQ(requests_served(f), served) << "a synced profile fetches nothing";
}

struct RunTimes {
  milliseconds commit_start{0};
  milliseconds end{0};
};

// An uninterrupted run, checked like the others; its times place the kills of the rest.
RunTimes measure_whole_run() {
  SyncFixture f;
  const Published p = publish_profile(f);
  DriverProcess driver(f, p, true);
  const auto started = Clock::now();
  RunTimes times;
  EXPECT_TRUE(wait_for_commit(driver, f, {}));
  times.commit_start = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
  const Ending ending = driver.wait();
  times.end = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
  EXPECT_EQ(ending.kind, Ending::Succeeded) << ending.error;
  finish_and_check(f, p);
  return times;
}

// A run killed after the last byte but before the rename leaves a partial
// object of the full length.
TEST(SyncKillTest, AWholePartialObjectIsFinishedWithoutARequest) {
  SyncFixture f;
  const std::string content = pattern(5000);
  f.add_file("mods/a.jar", content);
  const std::string partial = object_path(f.objects(), sha256_of(content)) + ".part";
  write_file(partial, content);
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
  EXPECT_TRUE(f.server.requests("/files/mods/a.jar").empty());
  EXPECT_FALSE(fs::exists(partial));
}

TEST(SyncKillTest, AWholePartialObjectWithOtherBytesIsFetchedAgain) {
  SyncFixture f;
  const std::string content = pattern(5000);
  f.add_file("mods/a.jar", content);
  write_file(object_path(f.objects(), sha256_of(content)) + ".part", pattern(5000, 9));
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("mods/a.jar")), content);
  const auto requests = f.server.requests("/files/mods/a.jar");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("Range"));
}

TEST(SyncKillTest, AKilledSyncIsFinishedByTheNextRun) {
  const char* replay = std::getenv("VELK_KILL_SEED");
  const uint64_t seed = replay ? std::strtoull(replay, nullptr, 10) : std::random_device{}();
  std::cout << "kill-safety seed " << seed << " (VELK_KILL_SEED=" << seed << " replays its kill times)\n";
  SCOPED_TRACE("VELK_KILL_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);

  const RunTimes whole = measure_whole_run();
  if (HasFailure()) return;
  std::cout << "whole run: commit from " << whole.commit_start.count() << " ms, end at " << whole.end.count()
            << " ms\n";
  std::uniform_int_distribution<int> before_commit(0, static_cast<int>(whole.commit_start.count()));
  std::uniform_int_distribution<int> in_commit(0, static_cast<int>((whole.end - whole.commit_start).count()));

  int commit_kills = 0;
  for (int profile = 0; profile < kProfiles; ++profile) {
    SyncFixture f;
    const Published p = publish_profile(f);
    std::string notes;
    for (int round = 0; round < kKillsPerProfile; ++round) {
      const std::set<std::string> before = rollback_folders(f);
      DriverProcess driver(f, p, true);
      ASSERT_TRUE(driver.started());
      const bool late = round >= kKillsPerProfile / 2;
      int delay;
      if (late) {
        delay = in_commit(random);
        if (wait_for_commit(driver, f, before)) std::this_thread::sleep_for(milliseconds(delay));
      } else {
        delay = before_commit(random);
        std::this_thread::sleep_for(milliseconds(delay));
      }
      const Ending ending = driver.stop();
      ASSERT_NE(ending.kind, Ending::Failed) << "round " << round << ": " << ending.error;
      ASSERT_NE(ending.kind, Ending::Other) << "round " << round;
      const bool killed_in_commit = ending.kind == Ending::Killed && rollback_folders(f) != before;
      commit_kills += killed_in_commit;
      notes += " " + std::string(late ? "commit+" : "") + std::to_string(delay) + "ms:" +
               (ending.kind == Ending::Succeeded ? "finished"
                : killed_in_commit               ? "killed-in-commit"
                                                 : "killed");
    }
    std::cout << "profile " << profile << ":" << notes << "\n";
    SCOPED_TRACE("profile " + std::to_string(profile) + ":" + notes);
    finish_and_check(f, p);
    if (HasFailure()) return;
  }
  std::cout << commit_kills << " of " << kProfiles * kKillsPerProfile << " kills landed inside a commit\n";
  EXPECT_GE(commit_kills, kProfiles) << "the kills must reach the commit to test it";
}

}  // namespace
}  // namespace velk
