#include "app/refresh_token.h"

#include "platform/secure_store.h"

namespace velk {
namespace {

LauncherError storage_error(platform::SecureStoreError error) {
  return LauncherError::secure_storage(std::move(error.detail));
}

}  // namespace

// Nothing here logs: the token must never reach a log line.

Result<std::optional<std::string>> load_refresh_token() {
  auto token = platform::load_secure_token();
  if (!token) return unexpected(storage_error(std::move(token).error()));
  return std::move(*token);
}

Status store_refresh_token(std::string_view token) {
  if (token.size() < kRefreshTokenMinBytes || token.size() > kRefreshTokenMaxBytes)
    return unexpected(LauncherError::secure_storage("Некорректный токен"));
  if (auto stored = platform::store_secure_token(token); !stored)
    return unexpected(storage_error(std::move(stored).error()));
  return {};
}

Status clear_refresh_token() {
  if (auto cleared = platform::clear_secure_token(); !cleared)
    return unexpected(storage_error(std::move(cleared).error()));
  return {};
}

}  // namespace velk
