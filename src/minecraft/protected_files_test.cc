#include "minecraft/protected_files.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "downloader/file_digest.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

constexpr char kContent[] = "managed content";

ManifestFile managed(std::string path, std::string type = "mod", std::string policy = "required") {
  ManifestFile file;
  file.path = std::move(path);
  file.size = sizeof kContent - 1;
  Sha256 digest;
  digest.update(kContent);
  file.sha256 = digest.finish();
  file.type = std::move(type);
  file.policy = std::move(policy);
  return file;
}

TEST(EnforceProtectedFilesTest, ComparesOnlyProtectedFilesAndSortsComponentWise) {
  // What stands on disk at a managed path.
  enum class Disk { Intact, Missing, Directory, OneByteLonger, SameLengthOtherContent, ThroughLink };
  struct Case {
    ManifestFile file;
    Disk disk;
    bool found;
  };
  ManifestFile user_editable = managed("config/user.cfg", "config", "preserve");
  user_editable.userEditable = true;
  ManifestFile other_platform = managed("mods/windows-only.jar");
  other_platform.platforms = std::vector<Platform>{{"windows", "x86_64"}};
  const Case cases[] = {
      {managed("mods/good.jar"), Disk::Intact, false},
      {managed("mods/missing.jar"), Disk::Missing, true},
      {managed("mods/dir.jar"), Disk::Directory, true},
      {managed("mods/longer.jar"), Disk::OneByteLonger, true},
      {managed("mods/other.jar"), Disk::SameLengthOtherContent, true},
      {managed("mods/linked/x.jar"), Disk::ThroughLink, true},
      {user_editable, Disk::SameLengthOtherContent, false},
      {managed("mods/optional.jar", "mod", "optional"), Disk::SameLengthOtherContent, false},  // disabled
      {managed("mods/required-named-disabled.jar"), Disk::SameLengthOtherContent, true},
      {other_platform, Disk::SameLengthOtherContent, false},
      {managed("mods/preserved.jar", "mod", "preserve"), Disk::Missing, false},
      {managed("settings/options.cfg", "config"), Disk::OneByteLonger, true},  // outside, but config
      {managed("resources/pack.zip", "resourcepack"), Disk::Missing, false},   // outside, not config
      {managed("mods/a-b.jar"), Disk::Missing, true},
      {managed("mods/a/b.jar"), Disk::Missing, true},
  };
  TempDir dir;
  const std::string profile = dir / "profile";
  ProfileManifest manifest;
  manifest.protectedDirectories = {"mods"};
  const DisabledSet disabled = {"mods/optional.jar", "mods/required-named-disabled.jar"};
  for (const Case& c : cases) {
    manifest.files.push_back(c.file);
    const stdfs::path target = dir.path() / "profile" / c.file.path;
    switch (c.disk) {
      case Disk::Intact:
        write_file(target, kContent);
        break;
      case Disk::Missing:
        break;
      case Disk::Directory:
        stdfs::create_directories(target);
        break;
      case Disk::OneByteLonger:
        write_file(target, std::string(kContent) + "!");
        break;
      case Disk::SameLengthOtherContent:
        write_file(target, std::string(sizeof kContent - 1, '?'));
        break;
      case Disk::ThroughLink:
        // The real file is intact; only the way to it goes through a link.
        write_file(dir.path() / "elsewhere" / target.filename(), kContent);
        stdfs::create_directories(target.parent_path().parent_path());
        stdfs::create_directory_symlink(dir.path() / "elsewhere", target.parent_path());
        break;
    }
  }
  BlockingPool pool(4);

  const Result<PathList> findings = enforce_protected_files(profile, manifest, disabled, true, pool);
  ASSERT_TRUE(findings) << findings.error();
  const PathList expected = {
      "mods/a/b.jar",        "mods/a-b.jar",     "mods/dir.jar",   "mods/linked/x.jar",
      "mods/longer.jar",     "mods/missing.jar", "mods/other.jar", "mods/required-named-disabled.jar",
      "settings/options.cfg"};
  EXPECT_EQ(*findings, expected);
  for (const Case& c : cases)
    EXPECT_EQ(std::count(findings->begin(), findings->end(), c.file.path), c.found ? 1 : 0) << c.file.path;

  // Without the full check only the quarantine pass speaks, and it is off here.
  const Result<PathList> quick = enforce_protected_files(profile, manifest, disabled, false, pool);
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_TRUE(quick->empty());
}

TEST(EnforceProtectedFilesTest, QuarantineMovesAreFindingsAndUnsafePathsFail) {
  TempDir dir;
  const std::string profile = dir / "profile";
  write_file(dir.path() / "profile/mods/good.jar", kContent);
  write_file(dir.path() / "profile/mods/unknown.jar", "dropped in");
  ProfileManifest manifest;
  manifest.protectedDirectories = {"mods"};
  manifest.updatePolicy.quarantineUnknown = true;
  manifest.files = {managed("mods/good.jar")};
  BlockingPool pool(4);

  const Result<PathList> findings = enforce_protected_files(profile, manifest, {}, false, pool);
  ASSERT_TRUE(findings) << findings.error();
  EXPECT_EQ(*findings, PathList{"mods/unknown.jar"});
  EXPECT_FALSE(stdfs::exists(dir.path() / "profile/mods/unknown.jar"));

  manifest.files.push_back(managed("../escape.cfg", "config"));
  const Result<PathList> unsafe = enforce_protected_files(profile, manifest, {}, true, pool);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(), LauncherError::unsafe_path("../escape.cfg"));
}

TEST(PathOrderTest, SortsComponentWiseAndDropsRepeats) {
  PathList paths = {"mods/a-b.jar", "mods\\a\\b.jar", "mods/a/b.jar", "mods", "config/x", "mods/a/b.jar"};
  sort_paths_without_repeats(paths);
  // The first of equal paths stays, in the form it came in.
  EXPECT_EQ(paths, (PathList{"config/x", "mods", "mods\\a\\b.jar", "mods/a-b.jar"}));
  EXPECT_FALSE(path_order_less("mods/a/b.jar", "mods\\a\\b.jar"));
  EXPECT_TRUE(path_order_less("mods/\xC3\xA9", "mods/\xC3\xA9/x"));
  EXPECT_TRUE(path_order_less("mods/z", "mods/\xC3\xA9"));  // bytes compare unsigned
}

TEST(ProtectedFilesWatchHandlerTest, SendsChangesOnlyAndDrainsWithoutRepeats) {
  using platform::ChangeKind;
  struct Case {
    ChangeKind kind;
    bool sends;
  };
  const Case cases[] = {
      {ChangeKind::Created, true}, {ChangeKind::DataChanged, true}, {ChangeKind::Renamed, true},
      {ChangeKind::Removed, true}, {ChangeKind::Other, false},
  };
  for (const Case& c : cases) {
    Result<ChangeChannel> channel = ChangeChannel::create();
    ASSERT_TRUE(channel);
    protected_files_watch_handler({c.kind, {"/p/mods/b.jar", "/p/mods/a.jar"}, {}}, channel->sender);
    const std::optional<PathList> batch = channel->receiver.try_receive();
    EXPECT_EQ(batch.has_value(), c.sends) << static_cast<int>(c.kind);
    if (batch) {
      EXPECT_EQ(*batch, (PathList{"/p/mods/b.jar", "/p/mods/a.jar"})) << "in the order reported";
    }
  }

  Result<ChangeChannel> channel = ChangeChannel::create();
  ASSERT_TRUE(channel);
  protected_files_watch_handler({ChangeKind::Created, {"/p/mods/a.jar"}, {}}, channel->sender);
  protected_files_watch_handler({ChangeKind::Removed, {"/p/mods/a.jar"}, {}}, channel->sender);
  protected_files_watch_handler({ChangeKind::WatcherError, {}, "queue overflow"}, channel->sender);
  pollfd ready = {channel->receiver.ready_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 1);
  EXPECT_EQ(drain_changed_paths(channel->receiver), (PathList{"/p/mods/a.jar", kProtectedFilesMarker}));
  EXPECT_TRUE(drain_changed_paths(channel->receiver).empty());
  EXPECT_EQ(::poll(&ready, 1, 0), 0) << "nothing waits, so nothing wakes the session";
  EXPECT_FALSE(channel->receiver.closed());

  // A closed channel drains like an empty one and stays readable; a gone receiver refuses sends.
  ChangeSender sender = channel->sender;
  channel->sender = ChangeSender();
  sender = ChangeSender();
  EXPECT_TRUE(channel->receiver.closed());
  EXPECT_EQ(::poll(&ready, 1, 0), 1);
  EXPECT_TRUE(drain_changed_paths(channel->receiver).empty());
  Result<ChangeChannel> other = ChangeChannel::create();
  ASSERT_TRUE(other);
  other->receiver = ChangeReceiver();
  EXPECT_FALSE(other->sender.send({"/p/x"}));
}

TEST(ArmProtectedFilesWatchTest, CreatesAllEntriesThenWatchesDirectoriesAndFiles) {
  TempDir dir;
  const std::string profile = dir / "profile";
  write_file(dir.path() / "profile/options.txt", "x");
  ProfileManifest manifest;
  manifest.protectedDirectories = {"mods", "mods/nested/deeper", "options.txt"};

  Result<std::optional<ProtectedFilesWatch>> armed = arm_protected_files_watch(profile, manifest);
  ASSERT_TRUE(armed) << armed.error();
  ASSERT_TRUE(armed->has_value());
  ProtectedFilesWatch& watch = **armed;
  EXPECT_TRUE(stdfs::is_directory(dir.path() / "profile/mods/nested/deeper"));
  EXPECT_TRUE(stdfs::is_regular_file(dir.path() / "profile/options.txt"));

  // Writes are no change on their own; creations and removals are.
  write_file(dir.path() / "profile/options.txt", "edited");
  write_file(dir.path() / "profile/mods/nested/deeper/new.jar", "x");
  stdfs::remove(dir.path() / "profile/options.txt");
  const PathList expected = {dir / "profile/mods/nested/deeper/new.jar", dir / "profile/options.txt"};
  PathList seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {watch.changes.ready_fd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
    PathList more = drain_changed_paths(watch.changes);
    seen.insert(seen.end(), more.begin(), more.end());
    sort_paths_without_repeats(seen);
  }
  // Nothing before arming finished counts: the entries were all made before any watch.
  EXPECT_EQ(seen, expected);

  EXPECT_FALSE(arm_protected_files_watch(profile, ProfileManifest{})->has_value());
  manifest.protectedDirectories = {"..", "mods"};
  const auto unsafe = arm_protected_files_watch(profile, manifest);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(), LauncherError::unsafe_path(".."));
}

TEST(ArmProtectedFilesWatchTest, AnEntryBehindALinkIsRefusedBeforeAnythingIsMade) {
  TempDir dir;
  const std::string profile = dir / "profile";
  stdfs::create_directories(dir.path() / "outside");
  stdfs::create_directories(profile);
  stdfs::create_directory_symlink(dir.path() / "outside", dir.path() / "profile/config");
  ProfileManifest manifest;
  manifest.protectedDirectories = {"mods", "config/velk"};

  const auto armed = arm_protected_files_watch(profile, manifest);
  ASSERT_FALSE(armed);
  EXPECT_EQ(armed.error(), LauncherError::unsafe_path("config/velk"));
  EXPECT_TRUE(stdfs::is_empty(dir.path() / "outside"));
}

TEST(ProtectedFilesChangedPayloadTest, SortedLossyPaths) {
  const nlohmann::json payload = protected_files_changed_payload({"mods/z", "mods/\xFF", "mods/z"}, true);
  EXPECT_EQ(payload, nlohmann::json::parse(R"({"paths":["mods/z","mods/\ufffd"],"terminated":true})"));
}

}  // namespace
}  // namespace velk
