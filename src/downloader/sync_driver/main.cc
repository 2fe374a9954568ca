// Runs sync_profile_files once:
//
//   sync_driver MANIFEST_JSON PROFILE_DIR OBJECT_DIR CA_FILE [DISABLED_PATH...]
//
// MANIFEST_JSON holds a profile manifest (not the signed envelope: the caller
// vouches for it). CA_FILE replaces the system trust roots; "" keeps them.
// Exits 0 when the profile is in the manifest's state, 1 with the error's
// display text on standard error, 2 for unusable arguments.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "downloader/blocking_pool.h"
#include "downloader/sync.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace {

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

  velk::BlockingPool pool;
  velk::SyncEnvironment environment{pool, nullptr, {}};
  environment.http_options.ca_file = argv[4];
  const velk::Status status =
      velk::sync_profile_files(profile_dir, object_dir, *manifest, disabled, false, 0, environment);
  if (!status) {
    std::cerr << velk::display_text(status.error()) << "\n";
    return 1;
  }
  return 0;
}
