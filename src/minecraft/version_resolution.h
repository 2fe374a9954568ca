// Lays out the game folder, fetches the version list and the version metadata, and
// resolves the manifest's loader (vanilla, Fabric or NeoForge with its installer run).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"
#include "minecraft/game_services.h"
#include "minecraft/install_context.h"
#include "minecraft/version_metadata.h"

namespace velk {

// The game folder of a profile and the folders the file installation fills.
struct GameDirectories {
  std::string root;       // <profile>/minecraft
  std::string libraries;  // root/libraries
  std::string assets;     // root/assets
  std::string versions;   // root/versions
  std::string natives;    // root/natives/<profileVersion>
};

struct ResolvedLoader {
  std::string mainClass;
  std::vector<Library> libraries;             // installed after the metadata's own
  std::vector<nlohmann::json> jvmArguments;   // version-JSON argument form; NeoForge only
  std::vector<nlohmann::json> gameArguments;  // likewise
};

struct ResolveRequest {
  const ProfileManifest* manifest = nullptr;
  std::string profile_directory;
  std::string java_path;  // the provisioned Java executable, for the NeoForge installer
  EventSink* events = nullptr;
  std::string api_base_url;  // the mirror lives at <api base>/api/v1/mirror
  GameServices services = official_game_services();
  http::ClientOptions client_options = game_client_options();
  RetryWait wait = sleep_between_attempts;
};

// What the file installation and the argument lists go on with.
struct GameResolution {
  GameDirectories directories;
  std::unique_ptr<http::Client> client;  // the one client of the run
  InstallContext context;
  VersionMetadata metadata;
  ResolvedLoader loader;
};

// Creates the folders, builds the client and the context, reads the version list and the
// metadata of the manifest's minecraftVersion and resolves its loader.
Result<GameResolution> resolve_version_and_loader(const ResolveRequest& request);

// The first entry whose id equals `version` byte for byte, or null.
const VersionEntry* find_version_entry(const std::vector<VersionEntry>& versions, std::string_view version);

// Minecraft "Minecraft <version> отсутствует в официальных метаданных".
LauncherError missing_version_error(const ProfileManifest& manifest);

}  // namespace velk
