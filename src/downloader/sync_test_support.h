// Shared pieces of the synchronisation tests: a profile served by the loopback
// test server, and the folders of one launcher.
#pragma once

#include <filesystem>
#include <string>

#include "downloader/blocking_pool.h"
#include "downloader/file_digest.h"
#include "downloader/sync.h"
#include "manifest_trust/manifest.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"
#include "testing/test_server.h"

namespace velk::testing {

inline std::string sha256_of(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

// Bytes that differ from position to position, so a shifted or cut body shows.
inline std::string pattern(size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 17 + i / 251) % 256);
  return bytes;
}

struct SyncFixture {
  TempDir dir;
  TestServer server;
  BlockingPool pool{16};
  RecordingEvents events;
  ProfileManifest manifest;

  SyncFixture() {
    manifest.schemaVersion = 1;
    manifest.profileId = "survival";
    manifest.profileVersion = "1";
    manifest.compatibility = {{"any", "any"}};
  }

  std::string profile_dir = dir / "profile";
  std::string objects_dir = dir / "cache/objects";

  std::string profile() const { return profile_dir; }
  std::string objects() const { return objects_dir; }
  std::string at(const std::string& relative) const { return profile_dir + "/" + relative; }

  // Adds a manifest file served at /files/<path>.
  ManifestFile& add_file(const std::string& path, const std::string& content,
                         const std::string& policy = "managed", bool serve = true) {
    ManifestFile file;
    file.path = path;
    file.size = content.size();
    file.sha256 = sha256_of(content);
    file.url = server.url("/files/" + path);
    file.type = path.rfind("mods/", 0) == 0 ? "mod" : "config";
    file.policy = policy;
    if (serve) server.serve_bytes("/files/" + path, content);
    manifest.files.push_back(file);
    return manifest.files.back();
  }

  Status sync(const std::vector<std::string>& disabled = {}, bool repair = false, uint64_t limit = 0) {
    std::filesystem::create_directories(profile());
    std::filesystem::create_directories(objects());
    SyncEnvironment environment{pool, &events, {}};
    environment.http_options.ca_file = server.ca_file();
    return sync_profile_files(profile(), objects(), manifest, disabled, repair, limit, environment);
  }
};

}  // namespace velk::testing
