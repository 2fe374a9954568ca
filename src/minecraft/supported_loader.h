// The loaders the launcher installs. A manifest of any other loader type, or one whose versions
// cannot stand in its loader's download URLs, fails every launch, so the publisher's tool refuses
// to sign one with the same check.
#pragma once

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

/// Success for the loader types "vanilla", "fabric" and "neoforge" (compared exactly) when the
/// versions the loader's downloads name pass url_path_segment: for "fabric" the Minecraft
/// version, then the loader version, for "neoforge" the loader version. Any other type is
/// Minecraft "Загрузчик <type> пока не поддерживается desktop resolver"; a version that fails is
/// url_path_segment's error.
Status check_supported_loader(const ProfileManifest& manifest);

}  // namespace velk
