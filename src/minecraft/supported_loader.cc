#include "minecraft/supported_loader.h"

namespace velk {

Status check_supported_loader(const Loader& loader) {
  if (loader.type == "vanilla" || loader.type == "fabric" || loader.type == "neoforge") return {};
  return unexpected(
      LauncherError::minecraft("Загрузчик " + loader.type + " пока не поддерживается desktop resolver"));
}

}  // namespace velk
