// Every file the launcher creates or rewrites under its data folder, with a link to a file
// of the player's planted at its path between two runs: the second run writes nothing
// through the link, takes the link away and ends as it should.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/update_test_support.h"
#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "downloader/object_cache.h"
#include "downloader/sync_test_support.h"
#include "java/extract.h"
#include "java/java_test_support.h"
#include "minecraft/install_test_support.h"
#include "minecraft/neoforge_installer.h"
#include "minecraft/verified_download.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using testing::pattern;
using testing::read_file;
using testing::sha256_of;
using testing::write_file;

// Plants the link at the path the second run writes.
using Plant = std::function<void(const std::string& path)>;

// One file the launcher writes, as a scenario run once for each link kind. `runs` gets the
// planting function, and the flags can skip the entry.
struct Place {
  // Shown in the trace, with the link kind appended, so a failure names both the file and the kind
  // of link.
  const char* name;
  // Runs the launcher's step, calls `plant` with the path, runs the step again and checks
  // that the second run ended right.
  std::function<void(const Plant& plant)> runs;
  // What the player's file holds: for a cache object, the very content the run wants.
  std::string outside = "the player's file";
  // Set where the scenario signs update records with the development key. Without that key in the
  // build, the entry is logged and skipped instead of failing.
  bool needs_dev_key = false;
  // A second name of a file is only read here, never written: a hard link is not planted.
  bool symbolic_only = false;
};

// Hashes the whole buffer in one update and returns whatever `finish` yields. The game file
// download checks its result against this value.
std::string sha1_of(std::string_view bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// A stand-in for Java that writes into the game folder as the NeoForge installer does.
std::string installer_java(const testing::TempDir& dir) {
  // The script appends to `runs.txt` and `launcher_profiles.json` by relative path, so they land
  // in whatever directory it runs from. The tests read both under the `minecraft` folder. Each run
  // adds exactly one `run` line, which lets the marker scenario count installer runs.
  const std::string path = dir / "bin/java";
  write_file(path, "#!/bin/sh\necho run >> runs.txt\necho installer >> launcher_profiles.json\n");
  stdfs::permissions(path, stdfs::perms::owner_all);
  return path;
}

// Always installs NeoForge 21.1.77 into `dir/minecraft`, creating the folder first. The marker
// scenario reads `.neoforge-21.1.77.installed` there, which ties it to this version string.
Status install_neoforge_once(const testing::TempDir& dir, const InstallContext& context) {
  const std::string root = dir / "minecraft";
  stdfs::create_directories(root);
  return run_neoforge_installer_once({"21.1.77", root, installer_java(dir)}, root + "/installer.jar",
                                     context);
}

// For every place and both link kinds: run the step once, plant a link to a player's file at the
// path the next run writes, run again, then check the player's file and the planted path.
TEST(WrittenFilesLinkTest, ALinkAtAFileTheLauncherWritesIsRemovedAndItsTargetKept) {
  // Two different contents, so the second run needs a new object or download rather than the one
  // the first run left.
  const std::string first = pattern(5000, 1), second = pattern(6000, 2);
  const Place places[] = {
      {"profile object's partial download",
       [&](const Plant& plant) {
         testing::SyncFixture f;
         f.add_file("mods/a.jar", first);
         ASSERT_TRUE(f.sync());
         f.manifest.files.clear();
         f.add_file("mods/a.jar", second);
         // The second sync fetches the object for `second`, so its partial download path is where
         // it writes next.
         plant(object_path(f.objects(), sha256_of(second)) + ".part");
         const Status synced = f.sync();
         ASSERT_TRUE(synced) << synced.error();
         EXPECT_TRUE(read_file(f.at("mods/a.jar")) == second);
         EXPECT_FALSE(stdfs::is_symlink(f.at("mods/a.jar")));
       }},
      {"profile object",
       [&](const Plant& plant) {
         testing::SyncFixture f;
         f.add_file("mods/a.jar", first);
         ASSERT_TRUE(f.sync());
         f.manifest.files.clear();
         f.add_file("mods/a.jar", second);
         // The player's file already holds exactly `second`, so its digest matches. A run that
         // accepted the link as the object would skip the download.
         plant(object_path(f.objects(), sha256_of(second)));
         const Status synced = f.sync();
         ASSERT_TRUE(synced) << synced.error();
         EXPECT_TRUE(read_file(f.at("mods/a.jar")) == second);
         EXPECT_FALSE(stdfs::is_symlink(f.at("mods/a.jar"))) << "no link is placed in the profile";
         // One request per sync: the second sync downloaded again and did not take the linked
         // object as already present.
         EXPECT_EQ(f.server.requests("/files/mods/a.jar").size(), 2u);
       },
       second, false, true},
      {"copy fallback's temporary file",
       [&](const Plant& plant) {
         testing::SyncFixture f;
         // A preserved file is copied into the profile rather than linked, so the copy's temporary
         // file is the path written.
         f.add_file("config/options.txt", first, "preserve");  // copied, never linked
         ASSERT_TRUE(f.sync());
         // Without the file, the second sync copies it again, going through the temporary name
         // where the link sits.
         stdfs::remove(f.at("config/options.txt"));
         plant(f.at("config/options.txt") + fs::kCopySuffix);
         const Status synced = f.sync();
         ASSERT_TRUE(synced) << synced.error();
         EXPECT_TRUE(read_file(f.at("config/options.txt")) == first);
         EXPECT_FALSE(stdfs::is_symlink(f.at("config/options.txt")));
       }},
      {"Java archive's partial download",
       [&](const Plant& plant) {
         testing::JavaFixture j;
         j.add_archive(testing::small_runtime());
         ASSERT_TRUE(j.prepare());
         // The next profile's runtime, a download of its own.
         const std::string built = j.dir / "next-archive";
         testing::write_test_archive(built, false,
                                     {testing::file_entry("bin/java", "#!/bin/sh\necho next\n", 0755)});
         // Swapping in a new download makes the second `prepare` fetch a fresh archive to the
         // partial path.
         j.java.downloads.clear();
         j.add_download(read_file(built), "tar.gz", "bin/java", "jdk-21");
         j.server.serve_bytes(j.url_path(), j.archive_bytes);
         plant(j.partial_path());
         const auto java = j.prepare();
         ASSERT_TRUE(java) << java.error();
         EXPECT_EQ(read_file(*java), "#!/bin/sh\necho next\n");
         EXPECT_TRUE(read_file(j.archive_path()) == j.archive_bytes);
         // One request from the start: the link's file is no part of the download to resume.
         const auto fetched = j.server.requests(j.url_path());
         // A failed attempt on the link would show up as an extra request.
         ASSERT_EQ(fetched.size(), 1u) << "an attempt failed on the link";
         // No Range header: the download started from zero instead of resuming from the linked
         // file's length.
         EXPECT_EQ(fetched[0].range(), "");
       }},
      {"extracted Java entry",
       [&](const Plant& plant) {
         testing::TempDir dir;
         const std::string archive = dir / "runtime.zip";
         testing::write_test_archive(archive, true, testing::small_runtime());
         const std::string destination = dir / "extracting";
         stdfs::create_directories(destination);
         ASSERT_TRUE(extract_runtime_archive(archive, destination, "zip"));
         // Re-extracting into the same folder writes `bin/java` again, now through the planted
         // link.
         plant(destination + "/bin/java");
         const Status extracted = extract_runtime_archive(archive, destination, "zip");
         ASSERT_TRUE(extracted) << extracted.error();
         EXPECT_EQ(read_file(destination + "/bin/java"), "#!/bin/sh\necho small-java\n");
       }},
      {"game file's temporary download",
       [&](const Plant& plant) {
         testing::FakeGameServer game;
         const http::Client client(game.client_options());
         testing::RecordingEvents events;
         testing::RecordedWaits waits;
         const InstallContext context = game.context(&events, waits);
         testing::TempDir dir;
         const std::string target = dir / "minecraft/versions/1.21/1.21.jar";
         game.server().serve_bytes("/first.jar", first);
         game.server().serve_bytes("/second.jar", second);
         // Each fetch writes to the same target, checked by SHA-1 and size. The second fetch goes
         // through the temporary download path beside it.
         const auto fetch = [&](const std::string& path, const std::string& bytes) {
           Download download;
           download.url = game.server().url(path);
           download.sha1 = sha1_of(bytes);
           download.size = bytes.size();
           return download_verified_file(client, download, target, context, "Minecraft client");
         };
         ASSERT_TRUE(fetch("/first.jar", first));
         plant(temp_download_path(target));
         const Status fetched = fetch("/second.jar", second);
         ASSERT_TRUE(fetched) << fetched.error();
         EXPECT_TRUE(read_file(target) == second);
         // Any failed attempt would have recorded a wait before retrying.
         EXPECT_TRUE(waits.waits().empty()) << "no attempt failed on the link";
       }},
      {"NeoForge installation marker",
       [&](const Plant& plant) {
         testing::TempDir dir;
         testing::RecordingEvents events;
         const InstallContext context = new_install_context(&events, "https://api.velk.test", {});
         ASSERT_TRUE(install_neoforge_once(dir, context));
         const std::string marker = dir / "minecraft/.neoforge-21.1.77.installed";
         plant(marker);
         const Status installed = install_neoforge_once(dir, context);
         ASSERT_TRUE(installed) << installed.error();
         // Two runs of the installer: the linked marker was not taken as proof of an earlier
         // install.
         EXPECT_EQ(read_file(dir / "minecraft/runs.txt"), "run\nrun\n") << "a link is no marker";
         // The marker is rewritten with the version once the installer succeeds.
         EXPECT_EQ(read_file(marker), "21.1.77");
       },
       "the player's file", false, true},
      {"NeoForge's launcher profiles",
       [&](const Plant& plant) {
         testing::TempDir dir;
         testing::RecordingEvents events;
         const InstallContext context = new_install_context(&events, "https://api.velk.test", {});
         ASSERT_TRUE(install_neoforge_once(dir, context));
         // Removing the marker forces the installer to run again, rewriting the profiles file.
         stdfs::remove(dir / "minecraft/.neoforge-21.1.77.installed");  // a newer installer runs again
         plant(dir / "minecraft/launcher_profiles.json");
         const Status installed = install_neoforge_once(dir, context);
         ASSERT_TRUE(installed) << installed.error();
         // The file holds an empty profiles object plus one installer line. Neither the first
         // run's line nor the player's text remains, so the file was built anew.
         EXPECT_EQ(read_file(dir / "minecraft/launcher_profiles.json"), "{\"profiles\":{}}installer\n");
       }},
      {"launcher update's partial download",
       [&](const Plant& plant) {
         testing::UpdateFixture f;
         // A payload large enough that the download is written to the partial file, not in a
         // single small write.
         const std::string payload = testing::elf_payload(1'500'000);
         f.server.serve_bytes("/files/velk", payload);
         // Replaces the pending update with a record signed for `version`, served from the
         // loopback server with this payload's digest and size.
         const auto pend = [&](const std::string& version) {
           f.pending.replace(testing::signed_record(version, "n",
                                                    f.server.url_on(testing::kApiHost, "/files/velk"),
                                                    sha256_of(payload), payload.size()));
         };
         pend(testing::newer_launcher_version(1));
         ASSERT_TRUE(install_launcher_update(f.app, f.pending, f.runtime));
         f.app.play_activity->reopen();  // the exit was only recorded: this launcher installs again
         // Two minor versions up, so the second install stages under a new version's paths and
         // writes a new partial file.
         const std::string version = testing::newer_launcher_version(2);
         plant(staging_paths(f.updates_folder(), version).partial);
         pend(version);
         const Status installed = install_launcher_update(f.app, f.pending, f.runtime);
         ASSERT_TRUE(installed) << installed.error();
         // Two starts, one per install. The second started program held exactly the downloaded
         // payload, not the player's bytes.
         ASSERT_EQ(f.started_bytes.size(), 2u);
         EXPECT_TRUE(f.started_bytes[1] == payload);
       },
       "the player's file", true},
  };
  // Hard links are tried after symbolic ones, each place with its own fresh player folder.
  for (const bool symbolic : {true, false}) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(place.name) + (symbolic ? ", symbolic link" : ", hard link"));
      // Where the run only reads a second name of the file, a hard link would not show a write, so
      // these places are tested with symbolic links only.
      if (!symbolic && place.symbolic_only) continue;
      if (place.needs_dev_key && !testing::have_dev_key()) {
        GTEST_LOG_(INFO) << place.name << ": no development key in this build";
        continue;
      }
      // The player's file sits outside every folder the scenario uses, so only a write through the
      // link could change it.
      testing::TempDir player;
      const std::string outside = player / "outside.bin";
      write_file(outside, place.outside);
      std::string planted;
      place.runs([&](const std::string& path) {
        planted = path;
        std::error_code ignored;
        // Removes what the first run left at the path; the error is ignored because there may be
        // nothing there.
        stdfs::remove(path, ignored);
        // Parent folders are created in case the first run left none at this path.
        stdfs::create_directories(stdfs::path(path).parent_path());
        if (symbolic)
          stdfs::create_symlink(outside, path);
        else
          stdfs::create_hard_link(outside, path);
      });
      // An empty path means the scenario never called `plant`, and the checks below would prove
      // nothing.
      ASSERT_FALSE(planted.empty());
      EXPECT_TRUE(read_file(outside) == place.outside) << "something was written through the link";
      EXPECT_FALSE(stdfs::is_symlink(planted)) << "the link is taken away";
      // A count of one means the planted hard link was removed or replaced. For a symbolic link,
      // it means no hard link was made to the target.
      EXPECT_EQ(stdfs::hard_link_count(outside), 1u) << "the outside file has no other name";
    }
  }
}

}  // namespace
}  // namespace velk
