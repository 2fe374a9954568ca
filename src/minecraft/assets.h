// The asset objects of an asset index, downloaded with a bounded number in flight.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "http/client.h"
#include "manifest_trust/error.h"
#include "minecraft/install_context.h"
#include "minecraft/metadata_reader.h"
#include "minecraft/version_metadata.h"

namespace velk {

inline constexpr size_t kAssetsInFlight = 8;

// The objects of an asset index, or the JSON reader's text.
MetadataRead<AssetObjects> parse_asset_index(std::string_view bytes);

// Runs job(0) .. job(count - 1) on up to `in_flight` threads, each taking the next index
// when it is free. After the first failure no further job starts; those running finish,
// and the failure of the job that ended first with one is the answer.
Status run_bounded(size_t count, size_t in_flight, const std::function<Status(size_t)>& job);

struct AssetSources {
  const http::Client* client = nullptr;
  const InstallContext* context = nullptr;
  std::string objects_directory;  // <assets>/objects
  std::string object_base;        // "https://<asset host>", without a trailing "/"
};

// Brings every object onto the disk as <objects>/<first two hash characters>/<hash>,
// from <base>/<two characters>/<hash>, each distinct hash once, kAssetsInFlight at a
// time. A hash shorter than two bytes (or not starting with two ASCII characters) fails
// its job with Minecraft "Некорректный asset hash".
Status install_asset_objects(const AssetSources& sources, const AssetObjects& index);

}  // namespace velk
