#include "minecraft/version_resolution.h"

#include "downloader/fs_ops.h"
#include "minecraft/game_paths.h"
#include "minecraft/metadata_fetch.h"
#include "minecraft/metadata_reader.h"
#include "minecraft/neoforge_installer.h"
#include "minecraft/supported_loader.h"

namespace velk {
namespace {

Result<GameDirectories> make_game_directories(const std::string& profile_directory,
                                              const std::string& profile_version) {
  GameDirectories dirs;
  dirs.root = fs::join(profile_directory, "minecraft");
  dirs.libraries = fs::join(dirs.root, "libraries");
  dirs.assets = fs::join(dirs.root, "assets");
  dirs.versions = fs::join(dirs.root, "versions");
  VELK_TRY_ASSIGN(natives, join_metadata_path(fs::join(dirs.root, "natives"), profile_version));
  dirs.natives = std::move(natives);
  for (const std::string* dir : {&dirs.libraries, &dirs.assets, &dirs.versions, &dirs.natives})
    VELK_TRY(fs::create_directories(*dir));
  return dirs;
}

Result<ResolvedLoader> resolve_loader(const ResolveRequest& request, const GameResolution& resolution) {
  const ProfileManifest& manifest = *request.manifest;
  const Loader& loader = manifest.loader;
  // The type and the versions its downloads name, as the publisher's tool checked them.
  VELK_TRY(check_supported_loader(manifest));
  if (loader.type == "vanilla") return ResolvedLoader{resolution.metadata.mainClass, {}, {}, {}};
  if (loader.type == "fabric") {
    emit_install_progress(resolution.context, "minecraft-resolving", "Fabric " + loader.version);
    VELK_TRY_ASSIGN(
        profile,
        fetch_json_with_retry(*resolution.client, resolution.context,
                              fabric_profile_url(request.services, manifest.minecraftVersion, loader.version),
                              read_fabric_profile));
    return ResolvedLoader{std::move(profile.mainClass), std::move(profile.libraries), {}, {}};
  }
  // "neoforge": the last type check_supported_loader lets through.
  const NeoForgeInstall install{loader.version, resolution.directories.root, request.java_path};
  VELK_TRY_ASSIGN(profile,
                  install_neoforge(*resolution.client, resolution.context, request.services, install));
  return ResolvedLoader{std::move(profile.mainClass), std::move(profile.libraries),
                        std::move(profile.arguments.jvm), std::move(profile.arguments.game)};
}

}  // namespace

const VersionEntry* find_version_entry(const std::vector<VersionEntry>& versions, std::string_view version) {
  for (const VersionEntry& entry : versions)
    if (entry.id == version) return &entry;
  return nullptr;
}

LauncherError missing_version_error(const ProfileManifest& manifest) {
  return LauncherError::minecraft("Minecraft " + manifest.minecraftVersion +
                                  " отсутствует в официальных метаданных");
}

Result<GameResolution> resolve_version_and_loader(const ResolveRequest& request) {
  const ProfileManifest& manifest = *request.manifest;
  GameResolution resolution;
  VELK_TRY_ASSIGN(dirs, make_game_directories(request.profile_directory, manifest.profileVersion));
  resolution.directories = std::move(dirs);
  // Building a client cannot fail here: libcurl reports option errors per transfer.
  resolution.client = std::make_unique<http::Client>(request.client_options);
  resolution.context = new_install_context(request.events, request.api_base_url,
                                           request.services.mirrored_hosts(), request.wait);
  report_resolving_metadata(resolution.context);

  VELK_TRY_ASSIGN(list, fetch_json_with_retry(*resolution.client, resolution.context,
                                              version_list_url(request.services), read_version_list));
  const VersionEntry* entry = find_version_entry(list.versions, manifest.minecraftVersion);
  if (!entry) return unexpected(missing_version_error(manifest));
  emit_install_progress(resolution.context, "minecraft-resolving", "Minecraft " + manifest.minecraftVersion);
  VELK_TRY_ASSIGN(metadata, fetch_json_with_retry(*resolution.client, resolution.context, entry->url,
                                                  read_version_metadata));
  resolution.metadata = std::move(metadata);

  VELK_TRY_ASSIGN(loader, resolve_loader(request, resolution));
  resolution.loader = std::move(loader);
  return resolution;
}

}  // namespace velk
