#include "minecraft/game_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "downloader/fs_ops.h"
#include "minecraft/assets.h"
#include "minecraft/game_paths.h"
#include "minecraft/libraries.h"
#include "minecraft/verified_download.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

Result<std::string> read_whole_file(const std::string& path) {
  platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return unexpected(filesystem_error_from_errno(errno));
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(filesystem_error_from_errno(errno));
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

Result<std::string> install_client_jar(const GameResolution& resolution) {
  const auto client = resolution.metadata.downloads.find("client");
  if (client == resolution.metadata.downloads.end())
    return unexpected(LauncherError::minecraft("В метаданных нет client.jar"));
  const std::string& id = resolution.metadata.id;
  VELK_TRY_ASSIGN(target, join_metadata_path(resolution.directories.versions, id + "/" + id + ".jar"));
  VELK_TRY(download_verified_file(*resolution.client, client->second, target, resolution.context,
                                  "Minecraft client"));
  return target;
}

Result<AssetObjects> install_asset_index(const GameResolution& resolution) {
  const AssetIndex& index = resolution.metadata.assetIndex;
  VELK_TRY_ASSIGN(target,
                  join_metadata_path(fs::join(resolution.directories.assets, "indexes"), index.id + ".json"));
  Download download;
  download.url = index.url;
  download.sha1 = index.sha1;
  download.size = index.size;
  VELK_TRY(download_verified_file(*resolution.client, download, target, resolution.context,
                                  "Индекс ресурсов Minecraft"));
  VELK_TRY_ASSIGN(bytes, read_whole_file(target));
  auto objects = parse_asset_index(bytes);
  if (!objects) return unexpected(LauncherError::minecraft(objects.error()));
  return std::move(objects).value();
}

}  // namespace

std::string default_library_base(const GameServices& services) {
  return "https://" + services.library_host + "/";
}

std::string asset_object_base(const GameServices& services) {
  return "https://" + services.asset_host;
}

Result<std::vector<std::string>> install_game_files(const GameResolution& resolution,
                                                    const GameServices& services) {
  std::vector<std::string> classpath;
  VELK_TRY_ASSIGN(client_jar, install_client_jar(resolution));
  classpath.push_back(std::move(client_jar));

  const LibrarySources libraries{.client = resolution.client.get(),
                                 .context = &resolution.context,
                                 .libraries_directory = resolution.directories.libraries,
                                 .natives_directory = resolution.directories.natives,
                                 .default_base = default_library_base(services)};
  VELK_TRY(install_libraries(libraries, resolution.metadata.libraries, classpath));
  VELK_TRY(install_libraries(libraries, resolution.loader.libraries, classpath));

  VELK_TRY_ASSIGN(index, install_asset_index(resolution));
  const AssetSources assets{.client = resolution.client.get(),
                            .context = &resolution.context,
                            .objects_directory = fs::join(resolution.directories.assets, "objects"),
                            .object_base = asset_object_base(services)};
  VELK_TRY(install_asset_objects(assets, index));

  report_install_ready(resolution.context);
  return classpath;
}

}  // namespace velk
