// The page's build output, embedded in the executable as brotli-compressed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::shell {

struct EmbeddedAsset {
  std::string_view key;  // the file's path in the build output: leading "/", forward slashes
  const uint8_t* compressed;
  size_t compressed_size;
  size_t size;  // of the decompressed file
};

/// Every file of the page's build output, sorted by key (defined by the generated source).
std::span<const EmbeddedAsset> embedded_assets();

/// The table key for the path of a request: the query and fragment cut, percent-decoded once,
/// "/" meaning the entry page.
std::string asset_key_for_path(std::string_view path);

/// The file's decompressed bytes, decompressed anew on each call; nothing for a key outside the
/// table or a damaged entry.
std::optional<std::string> load_asset(std::string_view key);

}  // namespace velk::shell
