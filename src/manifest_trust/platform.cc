#include "manifest_trust/platform.h"

namespace velk {

Platform current_platform() {
#if defined(_WIN32)
  return {"windows", "x86_64"};
#else
  return {"linux", "x86_64"};
#endif
}

bool supports_current_platform(const std::vector<Platform>& compatibility) {
  const Platform running = current_platform();
  for (const Platform& entry : compatibility) {
    if ((entry.os == "any" || entry.os == running.os) && (entry.arch == "any" || entry.arch == running.arch))
      return true;
  }
  return false;
}

bool applies_to_platform(const std::optional<std::vector<Platform>>& platforms) {
  return !platforms || supports_current_platform(*platforms);
}

}  // namespace velk
