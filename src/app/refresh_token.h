// The refresh token of the signed-in account, kept in the platform's secure store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

inline constexpr size_t kRefreshTokenMinBytes = 40;
inline constexpr size_t kRefreshTokenMaxBytes = 200;

/// The stored token, or nullopt when none is stored. Store failures are SecureStorage.
Result<std::optional<std::string>> load_refresh_token();

/// Stores `token` in place of any earlier one. A token of fewer than 40 or more than 200 bytes is
/// SecureStorage("Некорректный токен") and the store is not touched.
Status store_refresh_token(std::string_view token);

/// Removes the stored token; succeeds also when none is stored.
Status clear_refresh_token();

}  // namespace velk
