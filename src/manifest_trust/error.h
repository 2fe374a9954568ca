// The one error type of the back end: variants, display texts, class codes.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "base/expected.h"

namespace velk {

// The order is the variant number.
enum class ErrorKind {
  ManifestSignature,
  Manifest,
  UnsafePath,
  Network,
  Filesystem,
  HashMismatch,
  JavaUnavailable,
  JavaArchive,
  Minecraft,
  SecureStorage,
  LauncherUpdate,
};

struct LauncherError {
  ErrorKind kind;
  std::string detail;  // empty for ManifestSignature and JavaUnavailable

  static LauncherError manifest_signature() { return {ErrorKind::ManifestSignature, {}}; }
  static LauncherError manifest(std::string d) { return {ErrorKind::Manifest, std::move(d)}; }
  static LauncherError unsafe_path(std::string d) { return {ErrorKind::UnsafePath, std::move(d)}; }
  static LauncherError network(std::string d) { return {ErrorKind::Network, std::move(d)}; }
  static LauncherError filesystem(std::string d) { return {ErrorKind::Filesystem, std::move(d)}; }
  static LauncherError hash_mismatch(std::string d) { return {ErrorKind::HashMismatch, std::move(d)}; }
  static LauncherError java_unavailable() { return {ErrorKind::JavaUnavailable, {}}; }
  static LauncherError java_archive(std::string d) { return {ErrorKind::JavaArchive, std::move(d)}; }
  static LauncherError minecraft(std::string d) { return {ErrorKind::Minecraft, std::move(d)}; }
  static LauncherError secure_storage(std::string d) { return {ErrorKind::SecureStorage, std::move(d)}; }
  static LauncherError launcher_update(std::string d) { return {ErrorKind::LauncherUpdate, std::move(d)}; }

  bool operator==(const LauncherError&) const = default;
};

template <class T>
using Result = Expected<T, LauncherError>;
using Status = Result<void>;

// The display text: the variant's prefix followed directly by the detail.
std::string display_text(const LauncherError& error);

// The display text as a JSON string: how a failed command answers the page.
nlohmann::json launcher_error_text(const LauncherError& error);

// The fixed diagnostic class code; never shown to the page.
const char* error_class_code(const LauncherError& error);

// Filesystem with the system message and " (os error N)".
LauncherError filesystem_error_from_io(std::error_code code);
LauncherError filesystem_error_from_errno(int errno_value);
// The same, naming the file it concerns: the system message, " (os error N)", ", файл " and the path.
LauncherError filesystem_error_at(const std::string& path, int errno_value);
// Filesystem for an I/O failure that carries no operating-system code.
LauncherError filesystem_error_from_text(std::string description);

// The HTTP client's failure kinds, as they are told apart in error texts.
enum class HttpFailureKind {
  Builder,   // the request cannot be built
  Request,   // cannot be sent: connect, TLS, time-out and the like
  Redirect,  // a redirect cannot be followed
  Status,    // a status from 400 to 599
  Body,      // the response body cannot be read
  Decode,    // the response body cannot be decoded (JSON)
  Upgrade,   // connection upgrade failed
};

struct HttpFailure {
  HttpFailureKind kind;
  int status = 0;                  // for Status
  std::string reason;              // the reason phrase, for Status
  std::optional<std::string> url;  // the request URL when known
};

// The HTTP client's own text for a failure.
std::string http_failure_text(const HttpFailure& failure);
LauncherError network_error_from_http(const HttpFailure& failure);

// The canonical reason phrase of an HTTP status code, or "" when unknown.
const char* http_reason_phrase(int status);

std::ostream& operator<<(std::ostream& out, const LauncherError& error);

}  // namespace velk
