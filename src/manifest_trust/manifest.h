// The signed profile manifest envelope and its records, read from JSON values.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "manifest_trust/error.h"

namespace velk {

struct Platform {
  std::string os;
  std::string arch;
  bool operator==(const Platform&) const = default;
};

struct Loader {
  std::string type;
  std::string version;
};

struct JavaDownload {
  std::string id;
  Platform platform;
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  std::string archive;
  std::string executablePath;
  std::string vendor;
  std::string releaseName;
};

struct JavaConfig {
  uint32_t majorVersion = 0;
  std::string distribution;
  std::string downloadId;
  std::vector<JavaDownload> downloads;
};

struct Server {
  std::string host;
  uint16_t port = 0;
  bool proxyRequired = false;
};

struct Memory {
  uint32_t minimumMb = 0;
  uint32_t recommendedMb = 0;
  uint32_t maximumMb = 0;
};

struct UpdatePolicy {
  bool quarantineUnknown = false;
  bool verifyWhileRunning = false;
  bool forceUpdate = false;
};

struct ManifestFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;
  std::string url;
  std::string type;
  std::string policy;
  std::optional<bool> defaultEnabled;
  std::optional<std::string> displayName;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> iconUrl;
  std::optional<bool> userEditable;
  std::optional<std::vector<Platform>> platforms;
};

struct ProfileManifest {
  uint32_t schemaVersion = 0;
  std::string profileId;
  std::string profileVersion;
  std::string publishedAt;
  std::string channel;
  std::string minecraftVersion;
  Loader loader;
  JavaConfig java;
  Server server;
  Memory memory;
  std::vector<ManifestFile> files;
  std::vector<std::string> allowedExtraFiles;
  std::vector<std::string> protectedDirectories;
  std::vector<std::string> jvmArguments;
  std::vector<std::string> gameArguments;
  std::vector<Platform> compatibility;
  UpdatePolicy updatePolicy;
};

struct SignedManifest {
  ProfileManifest manifest;
  std::string signature;
  std::string algorithm;
  std::string keyId;
};

// Reads a record from a JSON value; the error is the JSON reader's message.
Expected<SignedManifest, std::string> read_signed_manifest_value(const nlohmann::json& value);
Expected<ProfileManifest, std::string> read_profile_manifest_value(const nlohmann::json& value);
Expected<Platform, std::string> read_platform_value(const nlohmann::json& value);

// Reads the `envelope` argument of a command. The failure is the command's
// argument rejection: "invalid args `envelope` for command `<name>`: <reader message>".
Expected<SignedManifest, std::string> read_signed_manifest(std::string_view command_name,
                                                           const nlohmann::json& arguments);

}  // namespace velk
