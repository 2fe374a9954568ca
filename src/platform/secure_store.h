// The operating system's secure store, holding the launcher's one refresh token.
//
// On Linux the item lives in the Secret Service's default collection (through libsecret), with
// the attributes service "VELK Launcher" and account "refresh-token". The identity is fixed:
// a token stored by one version is read by the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace velk::platform {

struct SecureStoreError {
  enum class Kind {
    Unavailable,  // no store can be reached or started
    Failure,      // the store answered with an error
    NotUtf8,      // the stored secret is not UTF-8 text
  };
  Kind kind;
  // The whole text: "Couldn't access platform secure storage: ..." for Unavailable,
  // "Platform secure storage failure: ..." for Failure, "Data is not UTF-8 encoded" for NotUtf8.
  std::string detail;
};

template <class T>
using SecureStoreResult = Expected<T, SecureStoreError>;

/// The stored token, or nullopt when there is none.
SecureStoreResult<std::optional<std::string>> load_secure_token();

/// Stores `token`, replacing any token stored before.
SecureStoreResult<void> store_secure_token(std::string_view token);

/// Removes the stored token; succeeds also when there is none.
SecureStoreResult<void> clear_secure_token();

}  // namespace velk::platform
