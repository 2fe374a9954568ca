// The loaders the launcher installs. A manifest of any other loader type fails every launch,
// so the publisher's tool refuses to sign one with the same check.
#pragma once

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

/// Success for the loader types "vanilla", "fabric" and "neoforge" (compared exactly); any
/// other is Minecraft "Загрузчик <type> пока не поддерживается desktop resolver".
Status check_supported_loader(const Loader& loader);

}  // namespace velk
