#include "minecraft/game_services.h"

namespace velk {

std::vector<std::string> GameServices::mirrored_hosts() const {
  return {metadata_host,        data_host,         library_host,       asset_host,
          fabric_metadata_host, fabric_maven_host, neoforge_maven_host};
}

std::string version_list_url(const GameServices& services) {
  return "https://" + services.metadata_host + "/mc/game/version_manifest_v2.json";
}

std::string fabric_profile_url(const GameServices& services, const std::string& game_version,
                               const std::string& loader_version) {
  return "https://" + services.fabric_metadata_host + "/v2/versions/loader/" + game_version + "/" +
         loader_version + "/profile/json";
}

std::string neoforge_installer_url(const GameServices& services, const std::string& loader_version) {
  return "https://" + services.neoforge_maven_host + "/releases/net/neoforged/neoforge/" + loader_version +
         "/neoforge-" + loader_version + "-installer.jar";
}

http::ClientOptions game_client_options() {
  http::ClientOptions options;
  options.user_agent = http::launcher_user_agent();
  options.connect_timeout = std::chrono::seconds(15);
  options.request_timeout = std::chrono::seconds(900);
  options.https_only_redirects = true;
  return options;
}

}  // namespace velk
