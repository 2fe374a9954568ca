#include "minecraft/supported_loader.h"

#include "minecraft/game_paths.h"

namespace velk {

Status check_supported_loader(const ProfileManifest& manifest) {
  const Loader& loader = manifest.loader;
  if (loader.type == "vanilla") return {};
  if (loader.type == "fabric") {
    // Both name the profile's path at the Fabric service.
    VELK_TRY(url_path_segment(manifest.minecraftVersion));
    VELK_TRY(url_path_segment(loader.version));
    return {};
  }
  if (loader.type == "neoforge") {
    VELK_TRY(url_path_segment(loader.version));
    return {};
  }
  return unexpected(
      LauncherError::minecraft("Загрузчик " + loader.type + " пока не поддерживается desktop resolver"));
}

}  // namespace velk
