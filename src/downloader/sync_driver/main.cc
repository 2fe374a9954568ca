// Runs sync_profile_files once:
//
//   sync_driver MANIFEST_JSON PROFILE_DIR OBJECT_DIR CA_FILE [DISABLED_PATH...]
//
// MANIFEST_JSON holds a profile manifest (not the signed envelope: the caller
// vouches for it). CA_FILE replaces the system trust roots; "" keeps them.
// Exits 0 when the profile is in the manifest's state, 1 with the error's
// display text on standard error, 2 for unusable arguments.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "downloader/blocking_pool.h"
#include "downloader/sync.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace {

size_t thread_count() {
  std::error_code code;
  const std::filesystem::directory_iterator tasks("/proc/self/task", code);
  return code ? 1 : static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// The pool's threads are detached and may still be freeing their thread-local
// state (OpenSSL's error queue) after the pool is gone; a sanitizer build's leak
// check at exit would report that state as lost.
void wait_for_other_threads(std::chrono::milliseconds at_most) {
  const auto deadline = std::chrono::steady_clock::now() + at_most;
  while (thread_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int usage() {
  std::cerr << "usage: sync_driver MANIFEST_JSON PROFILE_DIR OBJECT_DIR CA_FILE [DISABLED_PATH...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string manifest_file = argv[1], profile_dir = argv[2], object_dir = argv[3];
  const std::vector<std::string> disabled(argv + 5, argv + argc);

  std::ifstream in(manifest_file, std::ios::binary);
  const nlohmann::json value = nlohmann::json::parse(in, nullptr, false);
  if (!in || value.is_discarded()) {
    std::cerr << "sync_driver: cannot read JSON from " << manifest_file << "\n";
    return 2;
  }
  const auto manifest = velk::read_profile_manifest_value(value);
  if (!manifest) {
    std::cerr << "sync_driver: " << manifest.error() << "\n";
    return 2;
  }

  // The launcher makes these folders before a sync; so does the driver.
  std::error_code code;
  std::filesystem::create_directories(profile_dir, code);
  if (!code) std::filesystem::create_directories(object_dir, code);
  if (code) {
    std::cerr << velk::display_text(velk::filesystem_error_from_io(code)) << "\n";
    return 1;
  }

  velk::Status status;
  {
    velk::BlockingPool pool;
    velk::SyncEnvironment environment{pool, nullptr, {}};
    environment.http_options.ca_file = argv[4];
    status = velk::sync_profile_files(profile_dir, object_dir, *manifest, disabled, false, 0, environment);
  }
  wait_for_other_threads(std::chrono::seconds(2));
  if (!status) {
    std::cerr << velk::display_text(status.error()) << "\n";
    return 1;
  }
  return 0;
}
