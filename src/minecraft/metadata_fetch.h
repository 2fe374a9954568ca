// Fetching one metadata document over the mirror rule, with five attempts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"
#include "manifest_trust/error.h"
#include "minecraft/install_context.h"
#include "minecraft/metadata_reader.h"

namespace velk {

// No metadata document comes near this; a larger body fails the attempt.
inline constexpr size_t kMaxMetadataBytes = size_t{64} << 20;

// Takes a whole body; a failure fails the attempt like a network error.
using BodyCheck = std::function<Status(std::string_view body)>;

// GETs the URL's candidates in turn (mirror first) until `accept` takes a body, waiting
// 400 ms << attempt between attempts. A body over `max_bytes` fails its attempt.
// After five failures: Network "Не удалось получить метаданные после 5 попыток: " and
// the display text of the last failure.
Status fetch_with_retry(const http::Client& client, const InstallContext& context, const std::string& url,
                        size_t max_bytes, const BodyCheck& accept);

// The body read by `read` (one of the metadata readers); its failure is Minecraft with
// the reader's text, retried.
template <class T>
Result<T> fetch_json_with_retry(const http::Client& client, const InstallContext& context,
                                const std::string& url, MetadataRead<T> (*read)(std::string_view)) {
  std::optional<T> value;
  VELK_TRY(fetch_with_retry(client, context, url, kMaxMetadataBytes, [&](std::string_view body) -> Status {
    auto parsed = read(body);
    if (!parsed) return unexpected(LauncherError::minecraft(std::move(parsed).error()));
    value = std::move(parsed).value();
    return {};
  }));
  return std::move(*value);
}

}  // namespace velk
