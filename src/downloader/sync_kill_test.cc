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
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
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

// The whole file at once: testing::read_file goes a character at a time, which
// takes seconds for the megabytes here in a sanitizer build.
std::string file_bytes(const fs::path& path) {
  std::error_code code;
  const uintmax_t size = fs::file_size(path, code);
  if (code) return {};
  std::string bytes(size, '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Every link and rename of the driver waits this long, which stretches the
// commit of ~30 files to a sixth of a second: a kill can land inside it.
constexpr int kPauseMs = 5;
constexpr int kProfiles = 5;
constexpr int kCommitKillsPerProfile = 4;  // at most, after one kill at any moment
const testing::ServeOptions kTrickle{.trickle_bytes = 96 * 1024, .trickle_delay = milliseconds(2)};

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

// 29 files of mixed sizes (two empty twins, many small, some of hundreds of KB,
// three of 1-3 MB); some already there, up to date or outdated; a preserved
// config the player has edited and a new one; a switched-off optional file;
// an unknown and an allowed extra file of the player's in protected folders.
Published publish_profile(SyncFixture& f) {
  Published p;
  for (unsigned i = 0; i < 26; ++i) {
    size_t size = 0;
    if (i >= 2 && i < 6) size = std::vector<size_t>{1, 17, 100, 512}[i - 2];
    if (i >= 6 && i < 16) size = 2000 + 900 * i;
    if (i >= 16 && i < 23) size = 100000 + 30000 * (i - 16);
    if (i >= 23) size = (i - 22) << 20;
    const std::string folder[] = {"mods/", "resources/packs/", "config/deep/"};
    const std::string path = folder[i % 3] + "file-" + std::to_string(i) + ".bin";
    const std::string content = pattern(size, i < 2 ? 0 : i);
    publish(f, path, content);
    p.expected[path] = content;
    if (i == 7 || i == 18) write_file(f.at(path), content);
    if (i == 10 || i == 24) write_file(f.at(path), pattern(size, 200 + i));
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
  DriverProcess(const SyncFixture& f, const Published& p, bool pause)
      : DriverProcess(f, f.profile(), p.disabled, f.dir / "driver", pause) {}
  // A sync of `profile` with the fixture's manifest and object cache; output under `scratch`.
  DriverProcess(const SyncFixture& f, const std::string& profile, const std::vector<std::string>& disabled,
                const fs::path& scratch, bool pause)
      : scratch_(scratch) {
    fs::create_directories(scratch_);
    std::vector<std::string> args = {VELK_SYNC_DRIVER, f.dir / "manifest.json", profile, f.objects(),
                                     f.server.ca_file()};
    args.insert(args.end(), disabled.begin(), disabled.end());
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
  pid_t pid() const { return pid_; }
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
    EXPECT_TRUE(file_bytes(f.at(path)) == content) << path << " does not hold its bytes";
  EXPECT_EQ(read_file(f.at(p.player_config)), "render_distance=32\nfov=95\n") << "the player's edits";

  EXPECT_EQ(files_below(f.dir / "profile/.disabled-mods"), std::set<std::string>{p.parked});
  EXPECT_TRUE(file_bytes(f.at(".disabled-mods/" + p.parked)) == pattern(60000, 78)) << "the parked copy";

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
    EXPECT_EQ(sha256_of(file_bytes(object)), name) << "object " << relative << " is not its content";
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

// A run killed inside the copy of a preserved file leaves its temporary file
// beside the target, in a protected folder.
TEST(SyncKillTest, AnInterruptedCopyIsRemovedNotQuarantined) {
  SyncFixture f;
  const std::string content = pattern(3000);
  f.add_file("config/defaults.cfg", content, "preserve").userEditable = true;
  f.manifest.protectedDirectories = {"config"};
  f.manifest.updatePolicy.quarantineUnknown = true;
  write_file(f.at("config/defaults.cfg.velk-copy"), content.substr(0, 1000));
  write_file(f.at("config/defaults.cfg.velk-copy.txt"), "the player's");
  ASSERT_TRUE(f.sync());
  EXPECT_EQ(read_file(f.at("config/defaults.cfg")), content);
  EXPECT_FALSE(fs::exists(f.at("config/defaults.cfg.velk-copy")));
  const std::set<std::string> quarantined = files_below(f.dir / "profile/.quarantine");
  ASSERT_EQ(quarantined.size(), 1u) << ::testing::PrintToString(quarantined);
  EXPECT_TRUE(quarantined.begin()->ends_with("/config/defaults.cfg.velk-copy.txt"));
}

// Whether `pid` is blocked waiting for a flock(2) lock that another process holds.
bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string index, arrow, kind, mode, access, owner;
    fields >> index >> arrow >> kind >> mode >> access >> owner;
    if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid)) return true;
  }
  return false;
}

// Two launchers preparing two profiles that share one file: the second waits for the
// first one's partial object and then takes the finished object from the cache.
TEST(SharedObjectTest, ALauncherThatWaitedForTheSameObjectTakesItFromTheCache) {
  SyncFixture f;
  const std::string content = pattern(300000, 5);
  f.add_file("mods/b.jar", content, "managed", false);
  f.server.serve_stall("/files/mods/b.jar", content, 1000);
  write_file(f.dir / "manifest.json", serialize_profile_manifest(f.manifest));
  const auto deadline = Clock::now() + std::chrono::seconds(60);

  DriverProcess first(f, f.dir / "profile-1", {}, f.dir / "driver-1", false);
  ASSERT_TRUE(first.started());
  while (f.server.requests("/files/mods/b.jar").empty() && !first.ended() && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  ASSERT_EQ(f.server.requests("/files/mods/b.jar").size(), 1u) << first.stop().error;

  DriverProcess second(f, f.dir / "profile-2", {}, f.dir / "driver-2", false);
  ASSERT_TRUE(second.started());
  while (!waits_for_a_lock(second.pid()) && !second.ended() && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  ASSERT_TRUE(waits_for_a_lock(second.pid())) << "the second launcher waits for the partial object\n"
                                              << second.stop().error;

  f.server.release("/files/mods/b.jar");
  const Ending one = first.wait(), two = second.wait();
  ASSERT_EQ(one.kind, Ending::Succeeded) << one.error;
  ASSERT_EQ(two.kind, Ending::Succeeded) << two.error;
  const auto requests = f.server.requests("/files/mods/b.jar");
  ASSERT_EQ(requests.size(), 1u) << "the object is downloaded once";
  EXPECT_FALSE(requests[0].has_header("Range"));
  EXPECT_TRUE(file_bytes(f.dir / "profile-1/mods/b.jar") == content);
  EXPECT_TRUE(file_bytes(f.dir / "profile-2/mods/b.jar") == content);
  const std::string digest = sha256_of(content);
  EXPECT_EQ(files_below(f.objects()), std::set<std::string>{digest.substr(0, 2) + "/" + digest})
      << "no partial file is left beside the object";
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

// Profile files that do not hold their final bytes yet: what a commit still has to place.
int files_to_place(const SyncFixture& f, const Published& p) {
  int count = 0;
  for (const auto& [path, content] : p.expected) count += file_bytes(f.at(path)) != content;
  return count;
}

struct Round {
  Ending ending;
  bool killed_in_commit = false;
};

// One run of the driver, killed `delay` after its start or, with `after_commit_start`,
// that long after its commit began.
Round kill_round(const SyncFixture& f, const Published& p, int delay, bool after_commit_start) {
  const std::set<std::string> before = rollback_folders(f);
  DriverProcess driver(f, p, true);
  if (!driver.started()) return {};
  if (!after_commit_start || wait_for_commit(driver, f, before))
    std::this_thread::sleep_for(milliseconds(delay));
  Round round{driver.stop()};
  round.killed_in_commit = round.ending.kind == Ending::Killed && rollback_folders(f) != before;
  return round;
}

std::string describe(const Round& round, int delay, bool after_commit_start) {
  const char* outcome = round.ending.kind == Ending::Succeeded ? "finished"
                        : round.killed_in_commit               ? "killed-in-commit"
                                                               : "killed";
  return (after_commit_start ? " commit+" : " ") + std::to_string(delay) + "ms:" + outcome;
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
  // Three quarters: a run resumes where the last one stopped, and one that ran to its end would leave the
  // commit kills nothing to do.
  std::uniform_int_distribution<int> before_commit(0, static_cast<int>(whole.commit_start.count() * 3 / 4));

  int kills = 0, commit_kills = 0;
  for (int profile = 0; profile < kProfiles; ++profile) {
    SyncFixture f;
    const Published p = publish_profile(f);
    std::string notes;
    // First a kill at any moment before a whole run would start its commit, then
    // kills inside commits until little is left to place. Every file placed costs
    // the driver at least one pause, so a delay under (left - 1) pauses falls
    // inside the commit whatever the machine's speed.
    for (int round_index = 0; round_index <= kCommitKillsPerProfile; ++round_index) {
      const bool in_commit = round_index > 0;
      const int left = files_to_place(f, p);
      if (in_commit && left < 3) break;
      const int delay = in_commit ? std::uniform_int_distribution<int>(0, (left - 1) * kPauseMs)(random)
                                  : before_commit(random);
      const Round round = kill_round(f, p, delay, in_commit);
      notes += describe(round, delay, in_commit);
      ASSERT_NE(round.ending.kind, Ending::Failed) << notes << "\n" << round.ending.error;
      ASSERT_NE(round.ending.kind, Ending::Other) << notes;
      kills += round.ending.kind == Ending::Killed;
      commit_kills += round.killed_in_commit;
    }
    std::cout << "profile " << profile << ":" << notes << "\n";
    SCOPED_TRACE("profile " + std::to_string(profile) + ":" + notes);
    finish_and_check(f, p);
    if (HasFailure()) return;
  }
  std::cout << kills << " kills, " << commit_kills << " inside a commit\n";
  EXPECT_GE(commit_kills, kProfiles) << "the kills must reach the commit to test it";
}

}  // namespace
}  // namespace velk
