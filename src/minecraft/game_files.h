// The file step of a launch: the client jar, the libraries with their natives, the asset
// index and its objects, all verified on disk; answers the classpath.
#pragma once

#include <string>
#include <vector>

#include "manifest_trust/error.h"
#include "minecraft/game_services.h"
#include "minecraft/version_resolution.h"

namespace velk {

// "https://<library host>/": where libraries without downloads or url come from.
std::string default_library_base(const GameServices& services);
// "https://<asset host>": the asset objects lie below it.
std::string asset_object_base(const GameServices& services);

// Installs, in this order, the client jar, the metadata's libraries then the loader's
// (natives unpacked into the natives folder), the asset index and its objects, then
// reports "minecraft-ready". Answers the classpath: the client jar, then every allowed
// library's jar in that order, as absolute paths. The first failure ends the step; files
// written before it stay.
Result<std::vector<std::string>> install_game_files(const GameResolution& resolution,
                                                    const GameServices& services);

}  // namespace velk
