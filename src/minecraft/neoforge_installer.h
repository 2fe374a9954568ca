// The NeoForge loader: its installer jar, the loader profile inside it, and the
// one-time run of the installer into the game folder.
#pragma once

#include <string>

#include "http/client.h"
#include "manifest_trust/error.h"
#include "minecraft/game_services.h"
#include "minecraft/install_context.h"
#include "minecraft/version_metadata.h"

namespace velk {

// The installer is code that the launcher runs: it must match the SHA-256 that the
// NeoForge maven publishes beside it, "<installer URL>.sha256".
inline constexpr size_t kMaxDigestFileBytes = 4096;

// The digest at the start of a published ".sha256" file (64 hex digits, then white
// space or the end), lower-cased; none when the text holds no such digest.
std::optional<std::string> read_published_sha256(std::string_view text);

// The entry "version.json" of the installer jar as text. Minecraft with "Не удалось открыть
// NeoForge installer", "... ZIP", "version.json не найден ..." or "Не удалось прочитать
// version.json" and the reader's text; `*not_a_zip` tells when the file is no ZIP at all.
Result<std::string> read_installer_version_json(const std::string& jar, bool* not_a_zip = nullptr);

struct NeoForgeInstall {
  std::string loader_version;  // already checked as one URL path segment
  std::string root;            // the game folder
  std::string java;            // the provisioned Java executable
};

// Runs `java -jar <jar> --installClient <root>` in the root unless the marker
// ".neoforge-<v>.installed" exists, creating "launcher_profiles.json" first when missing,
// and writes the marker after an exit with code 0. Both files are written whole or not at all.
Status run_neoforge_installer_once(const NeoForgeInstall& install, const std::string& jar,
                                   const InstallContext& context);

// Fetches the installer's published SHA-256, then downloads (or keeps) the installer with
// that digest checked in every attempt and on a kept jar, reads its profile (a jar that is
// no ZIP is deleted so the next launch fetches it again) and runs it once. The loader
// version must already have passed url_path_segment.
Result<NeoForgeProfile> install_neoforge(const http::Client& client, const InstallContext& context,
                                         const GameServices& services, const NeoForgeInstall& install);

}  // namespace velk
