// The two demo profiles: their list entries, their signed manifests and their status.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/expected.h"
#include "java_archive.h"
#include "served_files.h"
#include "signer.h"

namespace velk::demo {

inline constexpr char kVanillaProfileId[] = "zorvek-classic";
inline constexpr char kFabricProfileId[] = "zorvek-fabric";
inline constexpr char kVanillaGameVersion[] = "1.20.4";
inline constexpr char kFabricGameVersion[] = "1.20.1";
inline constexpr char kFabricLoaderVersion[] = "0.16.9";

// Our own profile files (see make_content.sh), by file name.
using ContentFiles = std::map<std::string, std::string>;

struct ProfilesInput {
  std::string origin;  // where the profile files are served, e.g. "https://127.0.0.1:47443"
  const ContentFiles* content = nullptr;
  const JavaArchive* java = nullptr;
  const Signer* signer = nullptr;
};

struct DemoProfiles {
  nlohmann::json list;                              // {"profiles":[ProfileSummary...]}
  std::map<std::string, nlohmann::json> manifests;  // SignedManifest by profile id
  FileTable files;                                  // profile files and the runtime, by URL path
};

// Fails when a manifest does not read back as a manifest (a fault of this program).
Expected<DemoProfiles, std::string> build_demo_profiles(const ProfilesInput& input);

// A ServerStatus for `profile_id` at this moment.
nlohmann::json demo_server_status(const std::string& profile_id);

}  // namespace velk::demo
