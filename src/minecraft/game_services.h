// The official game and loader services: their hosts, the addresses built on them,
// and the HTTP client settings of a game installation.
#pragma once

#include <string>
#include <vector>

#include "http/client.h"

namespace velk {

// Host names as the URL parser serialises them (ASCII, lower case).
struct GameServices {
  std::string metadata_host;         // version list and version metadata
  std::string data_host;             // game files the metadata names
  std::string library_host;          // the game's libraries, the default library base
  std::string asset_host;            // asset objects
  std::string fabric_metadata_host;  // Fabric loader profiles
  std::string fabric_maven_host;     // Fabric libraries
  std::string neoforge_maven_host;   // NeoForge installers and libraries

  // The seven hosts whose URLs go through the download mirror first.
  std::vector<std::string> mirrored_hosts() const;
};

// The hosts this build was configured with.
const GameServices& official_game_services();

// "https://<metadata host>/mc/game/version_manifest_v2.json".
std::string version_list_url(const GameServices& services);
// "https://<Fabric metadata host>/v2/versions/loader/<game>/<loader>/profile/json".
std::string fabric_profile_url(const GameServices& services, const std::string& game_version,
                               const std::string& loader_version);
// "https://<NeoForge maven host>/releases/net/neoforged/neoforge/<v>/neoforge-<v>-installer.jar".
std::string neoforge_installer_url(const GameServices& services, const std::string& loader_version);

// The client of one installation: the launcher's User-Agent, 15 s to connect, 900 s per
// request, and redirects that may not leave HTTPS.
http::ClientOptions game_client_options();

}  // namespace velk
