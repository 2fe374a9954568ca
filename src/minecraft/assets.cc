#include "minecraft/assets.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "minecraft/game_paths.h"
#include "minecraft/verified_download.h"

namespace velk {
namespace {

LauncherError bad_hash() {
  return LauncherError::minecraft("Некорректный asset hash");
}

bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

Status install_asset_object(const AssetSources& sources, const AssetObject& object) {
  const std::string& hash = object.hash;
  // The folder is named by two characters; a hash is hex text, so anything else is no hash.
  if (hash.size() < 2 || !is_ascii(hash[0]) || !is_ascii(hash[1])) return unexpected(bad_hash());
  const std::string folder = hash.substr(0, 2);
  VELK_TRY_ASSIGN(target, join_metadata_path(sources.objects_directory, folder + "/" + hash));
  // The hash also goes into the URL, where a "?" or "#" would change what is fetched.
  VELK_TRY(url_path_segment(folder));
  VELK_TRY(url_path_segment(hash));
  Download download;
  download.url = sources.object_base + "/" + folder + "/" + hash;
  download.sha1 = hash;
  download.size = object.size;
  return download_verified_file(*sources.client, download, target, *sources.context,
                                "assets/" + folder + "/" + hash);
}

}  // namespace

MetadataRead<AssetObjects> parse_asset_index(std::string_view bytes) {
  return read_asset_objects(bytes);
}

Status run_bounded(size_t count, size_t in_flight, const std::function<Status(size_t)>& job) {
  // Taking an index and recording a failure share one lock, so no job starts once a
  // failure is known.
  std::mutex mutex;
  size_t next = 0;
  std::optional<LauncherError> first_failure;
  const auto take = [&]() -> std::optional<size_t> {
    std::lock_guard lock(mutex);
    if (first_failure || next >= count) return std::nullopt;
    return next++;
  };
  const auto worker = [&] {
    while (const auto index = take()) {
      Status status = job(*index);
      if (status) continue;
      std::lock_guard lock(mutex);
      if (!first_failure) first_failure = std::move(status).error();
    }
  };
  std::vector<std::jthread> workers;
  const size_t threads = std::min(count, in_flight);
  for (size_t i = 1; i < threads; ++i) workers.emplace_back(worker);
  if (threads > 0) worker();  // the calling thread is one of them
  for (std::jthread& thread : workers) thread.join();
  if (first_failure) return unexpected(std::move(*first_failure));
  return {};
}

Status install_asset_objects(const AssetSources& sources, const AssetObjects& index) {
  // Two downloads of one target would share its temporary file: each hash goes once.
  std::vector<const AssetObject*> objects;
  std::set<std::string_view> seen;
  for (const auto& [name, object] : index.objects)
    if (seen.insert(object.hash).second) objects.push_back(&object);
  return run_bounded(objects.size(), kAssetsInFlight,
                     [&](size_t i) { return install_asset_object(sources, *objects[i]); });
}

}  // namespace velk
