#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "url/percent_encode.h"

namespace velk::shell {

std::string asset_key_for_path(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::string key = url::percent_decode(path);
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key == "/") key = "/index.html";
  return key;
}

std::optional<std::string> load_asset(std::string_view key) {
  const auto assets = embedded_assets();
  const auto found =
      std::lower_bound(assets.begin(), assets.end(), key,
                       [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
  if (found == assets.end() || found->key != key) return std::nullopt;
  std::string bytes(found->size, '\0');
  size_t decoded = bytes.size();
  const auto result = BrotliDecoderDecompress(found->compressed_size, found->compressed, &decoded,
                                              reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace velk::shell
