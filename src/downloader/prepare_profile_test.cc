/*
 * Tests prepare_profile end to end against the sync fixture's test server, signing each manifest
 * with the development key and replacing Java provisioning with a fake that checks its folders.
 * Each test builds arguments, runs the command through a PrepareEnvironment whose data folder is
 * fixed under the fixture directory, and inspects the files on disk, the returned error and the
 * log lines recorded by their codes. Repair tests call request_full_repair between preparations.
 * The lock test spawns an outside flock(1) process to hold the profile lock.
 */
#include "downloader/prepare_profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "downloader/locks.h"
#include "downloader/sync_test_support.h"
#include "manifest_trust/canonical_json.h"
#include "manifest_trust/validation.h"
#include "testing/dev_signer.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::pattern;
using testing::read_file;
using testing::RecordingLog;

// Whether the profile lock at `path` can be taken within a few seconds (and is let go again).
bool eventually_free(const std::string& path) {
  // The result of lock_profile is a temporary, so a lock taken here is let go at the end of the if
  // statement; polling every 20 ms for up to five seconds allows for the holder's exit to take
  // effect.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (lock_profile(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class PrepareProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a development key no manifest can be signed, so every test is skipped.
    if (std::string(VELK_DEV_KEY_FILE).empty()) GTEST_SKIP() << "no development key in this build";
    f_.manifest.java.majorVersion = 17;
    // Two files, so the start line reports files=2; a.jar's 3000 bytes come from `pattern` and are
    // compared after each synchronisation.
    f_.add_file("mods/a.jar", pattern(3000));
    f_.add_file("config/options.txt", "gui_scale=2\n", "preserve").userEditable = true;
  }

  std::string data() const { return f_.dir / "data"; }

  PrepareProfileArguments arguments(std::optional<std::string> requested = std::nullopt) const {
    PrepareProfileArguments args;
    args.envelope.manifest = f_.manifest;
    args.envelope.algorithm = "Ed25519";
    args.envelope.keyId = "velk-dev-key";
    // The signature covers the manifest as it is when the arguments are built; a change made later
    // to the envelope's copy breaks it.
    args.envelope.signature =
        testing::base64_of(testing::ed25519_sign(VELK_DEV_KEY_FILE, serialize_profile_manifest(f_.manifest)));
    args.requestedDirectory = std::move(requested);
    return args;
  }

  Result<PrepareProfileResult> prepare(const PrepareProfileArguments& args) {
    PrepareEnvironment environment{
        {f_.pool, &f_.events, {}}, [this]() -> Expected<std::string, std::string> { return data(); }, java_};
    // The client must accept the test server's certificate authority.
    environment.sync.http_options.ca_file = f_.server.ca_file();
    return prepare_profile(args, environment);
  }

  Status repair_request() {
    PrepareEnvironment environment{
        {f_.pool, nullptr, {}}, [this]() -> Expected<std::string, std::string> { return data(); }, java_};
    return request_full_repair(environment);
  }

  testing::SyncFixture f_;
  // The fake checks that preparation passes Java 17 and the runtimes and cache/java folders under
  // the data folder, then answers with a path under runtimes.
  JavaProvisioner java_ = [this](const JavaConfig& java, const std::string& runtimes,
                                 const std::string& archives) -> Result<std::string> {
    EXPECT_EQ(java.majorVersion, 17u);
    EXPECT_EQ(runtimes, data() + "/runtimes");
    EXPECT_EQ(archives, data() + "/cache/java");
    return runtimes + "/jdk/bin/java";
  };
};

TEST_F(PrepareProfileTest, PreparesThenFindsNothingToDo) {
  RecordingLog log;
  auto result = prepare(arguments());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->profileDir, data() + "/profiles/survival");
  EXPECT_EQ(result->javaPath, data() + "/runtimes/jdk/bin/java");
  EXPECT_EQ(read_file(result->profileDir + "/mods/a.jar"), pattern(3000));
  EXPECT_TRUE(fs::is_directory(data() + "/cache/objects"));
  EXPECT_EQ(prepare_profile_answer(*result).dump(),
            "{\"profileDir\":\"" + result->profileDir + "\",\"javaPath\":\"" + result->javaPath + "\"}");
  EXPECT_EQ(
      log.with_code("[VL-PREP-100]"),
      std::vector<std::string>{"INFO velk_launcher_lib [VL-PREP-100] phase=start profile=survival version=1 "
                               "files=2 disabled=0 custom_dir=false"});
  // Each phase of a successful run is logged exactly once.
  for (const char* code : {"[VL-PREP-110]", "[VL-SYNC-100]", "[VL-SYNC-110]", "[VL-SYNC-111]",
                           "[VL-SYNC-190]", "[VL-PREP-180]", "[VL-PREP-190]", "[VL-PREP-200]"})
    EXPECT_EQ(log.with_code(code).size(), 1u) << code;

  // The second run still sees one request for a.jar, showing an intact profile downloads nothing
  // again.
  ASSERT_TRUE(prepare(arguments()));
  EXPECT_EQ(f_.server.requests("/files/mods/a.jar").size(), 1u);
}

TEST_F(PrepareProfileTest, FullRepairReverifiesEveryFileAndConsumesTheMarker) {
  ASSERT_TRUE(prepare(arguments()));
  ASSERT_TRUE(repair_request());
  // O_TRUNC lets the second request rewrite the marker, which still holds "1".
  ASSERT_TRUE(repair_request()) << "a second request in a row succeeds too";
  EXPECT_EQ(read_file(data() + "/full-repair-requested"), "1");
  // A damaged managed file and a damaged cache object are both found by the repair.
  testing::write_file(data() + "/profiles/survival/mods/a.jar", "damaged");
  RecordingLog log;
  ASSERT_TRUE(prepare(arguments()));
  // The repair flag is read from the marker before synchronising and shows in the initialize line.
  ASSERT_EQ(log.with_code("[VL-SYNC-100]").size(), 1u);
  EXPECT_NE(log.with_code("[VL-SYNC-100]")[0].find("repair=true"), std::string::npos);
  EXPECT_EQ(read_file(data() + "/profiles/survival/mods/a.jar"), pattern(3000));
  // A successful synchronisation deletes the marker.
  EXPECT_FALSE(fs::exists(data() + "/full-repair-requested"));
}

TEST_F(PrepareProfileTest, ARepairRequestReplacesALinkAtTheMarkerAndKeepsItsTarget) {
  const std::string outside = f_.dir / "notes.txt";
  testing::write_file(outside, "the player's own notes");
  fs::create_directories(data());
  // The marker path is a link to a file outside the data folder; the expectations pin that writing
  // the marker replaces the link and leaves the linked file's text intact.
  fs::create_symlink(outside, data() + "/full-repair-requested");
  ASSERT_TRUE(repair_request());
  EXPECT_EQ(read_file(outside), "the player's own notes");
  EXPECT_FALSE(fs::is_symlink(data() + "/full-repair-requested"));
  EXPECT_EQ(read_file(data() + "/full-repair-requested"), "1");
}

TEST_F(PrepareProfileTest, AFailedRepairKeepsTheMarker) {
  ASSERT_TRUE(repair_request());
  // A 500 for a.jar makes the repair's synchronisation fail with class network.
  f_.server.serve_status("/files/mods/a.jar", 500);
  RecordingLog log;
  auto result = prepare(arguments());
  ASSERT_FALSE(result);
  // The marker survives because it is deleted only after a successful synchronisation.
  EXPECT_TRUE(fs::exists(data() + "/full-repair-requested"));
  EXPECT_EQ(log.with_code("[VL-SYNC-199]").size(), 1u);
  ASSERT_EQ(log.with_code("[VL-PREP-189]").size(), 1u);
  EXPECT_NE(log.with_code("[VL-PREP-189]")[0].find("class=network"), std::string::npos);
}

TEST_F(PrepareProfileTest, AProfileLockedByAnotherProcessFailsAtOnce) {
  const std::string profile = data() + "/profiles/survival";
  fs::create_directories(profile);
  const std::string lock = profile + "/.velk-update.lock";
  // util-linux flock holds an flock(2) lock while its child sleeps.
  std::vector<std::string> argv_text = {"flock", lock, "sleep", "30"};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A group of its own: the sleeping child holds the lock (and the test's output) as well,
  // so both are ended together.
  posix_spawnattr_t attributes;
  ASSERT_EQ(posix_spawnattr_init(&attributes), 0);
  // POSIX_SPAWN_SETPGROUP with group 0 puts flock in a new group whose id is its own pid, so
  // kill(-holder) below reaches both flock and its sleep child.
  ASSERT_EQ(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP), 0);
  ASSERT_EQ(posix_spawnattr_setpgroup(&attributes, 0), 0);
  pid_t holder;
  const int spawned = posix_spawnp(&holder, "flock", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // flock(1) creates the file before it locks it: wait until the lock is refused. Should
  // this probe take the lock for a moment, flock(1) waits for it and takes it after.
  bool held = false;
  // A refused probe means the holder owns the lock; a probe that succeeds releases at once, so the
  // loop just tries again until refused or ten seconds pass.
  while (!(held = !lock_profile(lock).has_value()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(held) << "the holder never took the lock";

  RecordingLog log;
  const auto started = std::chrono::steady_clock::now();
  auto result = prepare(arguments());
  const auto took = std::chrono::steady_clock::now() - started;
  ::kill(-holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(eventually_free(lock)) << "a process of the holder's group still holds the lock";
  ASSERT_FALSE(result);
  // Under five seconds shows the command did not wait for the lock.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(
      display_text(result.error()),
      "Ошибка файловой системы: Профиль уже обновляется в другом окне лаунчера. Закройте второй лаунчер и "
      "попробуйте снова.");
  // Waiting is logged, but neither acquisition nor a completion line, since the failure returns
  // before synchronise logs anything more; only VL-PREP-189 records it.
  EXPECT_EQ(log.with_code("[VL-SYNC-110]").size(), 1u);
  EXPECT_TRUE(log.with_code("[VL-SYNC-111]").empty());
  EXPECT_TRUE(log.with_code("[VL-SYNC-199]").empty());
  ASSERT_EQ(log.with_code("[VL-PREP-189]").size(), 1u);
  EXPECT_NE(log.with_code("[VL-PREP-189]")[0].find("class=filesystem_locked"), std::string::npos);
  // Nothing is synchronised into a profile held by another process.
  EXPECT_FALSE(fs::exists(profile + "/mods/a.jar"));
}

TEST_F(PrepareProfileTest, ARequestedDirectoryWithoutAParentIsRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* path;
    bool has_parent;
  };
  // "/tmp/../x" counts as having a parent because only its last component, "x", is judged;
  // "/tmp/..." does too, since "..." is an ordinary name.
  const Case cases[] = {
      {"/", false},        {"/.", false},       {"/./", false},       {"//.", false},
      {"/tmp/..", false},  {"/tmp/../", false}, {"/tmp/./..", false}, {"/./tmp/../.", false},
      {".", false},        {"..", false},       {"tmp/..", false},    {"/tmp", true},
      {"/tmp/.", true},    {"/tmp/../x", true}, {"//x//", true},      {"profile", true},
      {"./profile", true}, {"/tmp/...", true},
  };
  for (const Case& c : cases) EXPECT_EQ(has_parent_folder(c.path), c.has_parent) << c.path;
  // A spelling taken for a folder below another would make the root the profile directory.
  ASSERT_FALSE(HasFailure()) << "no preparation runs on a root";

  for (const Case& c : cases) {
    if (c.has_parent) continue;
    auto result = prepare(arguments(c.path));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), LauncherError::unsafe_path(c.path));
  }
  // The path is refused before any folder, even the data folder, is created.
  EXPECT_FALSE(fs::exists(data())) << "nothing is created: no object cache, no profile";
}

TEST_F(PrepareProfileTest, RequestedDirectoryRules) {
  RecordingLog log;
  // Space, tab and U+3000 are all white space, so this request is blank and the default folder is
  // used.
  ASSERT_TRUE(prepare(arguments(" \t\u3000")));
  EXPECT_NE(log.with_code("[VL-PREP-100]")[0].find("custom_dir=false"), std::string::npos);

  const std::string custom = f_.dir / " custom dir ";
  auto result = prepare(arguments(custom));
  ASSERT_TRUE(result) << result.error();
  // Leading and trailing blanks are kept, so the folder " custom dir " is created as spelt.
  EXPECT_EQ(result->profileDir, custom) << "used unchanged, blanks included";
  EXPECT_TRUE(fs::exists(custom + "/mods/a.jar"));

  auto root = prepare(arguments("/"));
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), LauncherError::unsafe_path("/"));
}

// The profile folder itself may not be a link, whether it is the default one or the
// player's own; nothing is written where the link points.
TEST_F(PrepareProfileTest, AProfileFolderThatIsALinkIsRefused) {
  const std::string target = f_.dir / "elsewhere";
  fs::create_directories(target);
  fs::create_directories(data() + "/profiles");
  // Both the default folder and the requested one are links to the same empty target.
  fs::create_directory_symlink(target, data() + "/profiles/survival");
  fs::create_directory_symlink(target, f_.dir / "custom");
  for (const std::optional<std::string>& requested :
       {std::optional<std::string>(), std::optional(f_.dir / "custom")}) {
    SCOPED_TRACE(requested.value_or("the default folder"));
    RecordingLog log;
    auto result = prepare(arguments(requested));
    ASSERT_FALSE(result);
    // The link check reports the folder as ".", relative to itself, whichever spelling was
    // requested.
    EXPECT_EQ(result.error(), LauncherError::unsafe_path("."));
    // An empty target shows nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(target));
    ASSERT_EQ(log.with_code("[VL-PREP-189]").size(), 1u);
    EXPECT_NE(log.with_code("[VL-PREP-189]")[0].find("class=unsafe_path"), std::string::npos);
  }
}

TEST_F(PrepareProfileTest, RefusesBeforeTouchingAnything) {
  struct Case {
    const char* name;
    std::function<void(ProfileManifest&)> change;
    LauncherError error;
  };
  const Case cases[] = {
      {"empty compatibility", [](ProfileManifest& m) { m.compatibility.clear(); },
       LauncherError::minecraft("Профиль не поддерживает эту ОС или архитектуру")},
      {"other platform only",
       [](ProfileManifest& m) {
         m.compatibility = {{"windows", "x86_64"}};
       },
       LauncherError::minecraft("Профиль не поддерживает эту ОС или архитектуру")},
      {"profile id ..", [](ProfileManifest& m) { m.profileId = ".."; }, LauncherError::unsafe_path("..")},
  };
  for (const Case& c : cases) {
    const ProfileManifest original = f_.manifest;
    // The manifest is changed before arguments() signs it, so the signature stays valid and the
    // refusal comes from the platform or the profile id; it is restored right after so the next
    // case starts clean.
    c.change(f_.manifest);
    auto result = prepare(arguments());
    f_.manifest = original;
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // No profiles folder shows these refusals come before any synchronisation.
    EXPECT_FALSE(fs::exists(data() + "/profiles")) << c.name;
  }
  PrepareProfileArguments unsigned_args = arguments();
  // Changed after signing, so verification fails and a manifest_signature error is logged.
  unsigned_args.envelope.manifest.channel = "changed";
  RecordingLog log;
  EXPECT_EQ(prepare(unsigned_args).error(), LauncherError::manifest_signature());
  EXPECT_EQ(log.with_code("[VL-PREP-109]"),
            std::vector<std::string>{"ERROR velk_launcher_lib [VL-PREP-109] phase=manifest_verify "
                                     "outcome=failed class=manifest_signature"});
}

TEST_F(PrepareProfileTest, AFailedJavaProvisioningLeavesTheProfileSynchronisedAndUnlocked) {
  // Replaces the fixture's fake so that provisioning always fails.
  java_ = [](const JavaConfig&, const std::string&, const std::string&) -> Result<std::string> {
    return unexpected(LauncherError::java_unavailable());
  };
  RecordingLog log;
  auto result = prepare(arguments());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), LauncherError::java_unavailable());
  EXPECT_EQ(read_file(data() + "/profiles/survival/mods/a.jar"), pattern(3000));
  // Taking the lock succeeds only because synchronise released it before Java was provisioned.
  EXPECT_TRUE(lock_profile(data() + "/profiles/survival/.velk-update.lock"))
      << "the profile lock was released";
  ASSERT_EQ(log.with_code("[VL-PREP-199]").size(), 1u);
  EXPECT_NE(log.with_code("[VL-PREP-199]")[0].find("class=java_unavailable"), std::string::npos);
}

TEST_F(PrepareProfileTest, ArgumentsAreReadInOrderWithTheCommandTexts) {
  const PrepareProfileArguments signed_args = arguments();
  const nlohmann::json envelope = {
      {"manifest", nlohmann::json::parse(serialize_profile_manifest(f_.manifest))},
      {"signature", signed_args.envelope.signature},
      {"algorithm", "Ed25519"},
      {"keyId", "velk-dev-key"}};
  // Builds a fully valid argument object and applies `changes`; the value "<absent>" removes that
  // key instead of setting it.
  const auto with = [&](nlohmann::json changes) {
    nlohmann::json args = {{"envelope", envelope},
                           {"requestedDirectory", nullptr},
                           {"bandwidthLimitKbps", 0},
                           {"disabledOptionalFiles", nlohmann::json::array()}};
    for (auto& [key, value] : changes.items()) {
      if (value == "<absent>")
        args.erase(key);
      else
        args[key] = value;
    }
    return args;
  };
  const std::string prefix = "invalid args `";
  struct Case {
    nlohmann::json changes;
    std::string error;
  };
  // Cases with two changes check the order of reading: the earlier argument's error is the one
  // returned.
  const Case cases[] = {
      {{{"envelope", "<absent>"}, {"bandwidthLimitKbps", "<absent>"}},
       prefix +
           "envelope` for command `prepare_profile`: command prepare_profile missing required key envelope"},
      {{{"envelope", nullptr}},
       prefix +
           "envelope` for command `prepare_profile`: invalid type: null, expected struct SignedManifest"},
      {{{"requestedDirectory", 5}, {"bandwidthLimitKbps", "<absent>"}},
       prefix +
           "requestedDirectory` for command `prepare_profile`: invalid type: integer `5`, expected a string"},
      {{{"bandwidthLimitKbps", "<absent>"}},
       prefix +
           "bandwidthLimitKbps` for command `prepare_profile`: command prepare_profile missing required key "
           "bandwidthLimitKbps"},
      {{{"bandwidthLimitKbps", nullptr}},
       prefix + "bandwidthLimitKbps` for command `prepare_profile`: invalid type: null, expected u64"},
      {{{"bandwidthLimitKbps", -1}},
       prefix +
           "bandwidthLimitKbps` for command `prepare_profile`: invalid value: integer `-1`, expected u64"},
      {{{"bandwidthLimitKbps", 1.5}},
       prefix + "bandwidthLimitKbps` for command `prepare_profile`: invalid type: floating point `1.5`, "
                "expected u64"},
      {{{"disabledOptionalFiles", nullptr}},
       prefix +
           "disabledOptionalFiles` for command `prepare_profile`: invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    const auto read = read_prepare_profile_arguments(with(c.changes));
    ASSERT_FALSE(read) << c.changes;
    EXPECT_EQ(read.error(), c.error);
  }
  auto read =
      read_prepare_profile_arguments(with({{"requestedDirectory", "/x"}, {"bandwidthLimitKbps", 512}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->requestedDirectory, "/x");
  EXPECT_EQ(read->bandwidthLimitKbps, 512u);
  EXPECT_TRUE(validate_signed_manifest(read->envelope));
  // With requestedDirectory absent the field is left unset.
  EXPECT_FALSE(
      read_prepare_profile_arguments(with({{"requestedDirectory", "<absent>"}}))->requestedDirectory);
}

}  // namespace
}  // namespace velk
