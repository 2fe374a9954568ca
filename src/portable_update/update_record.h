// The signed update record that the API server publishes, and the check's answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// One flat JSON object; all members required, others ignored. The signed bytes
// are the canonical JSON of version, notes, url, sha256 and size.
struct PortableUpdate {
  std::string version;
  std::string notes;
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  std::string signature;  // standard Base64 of the 64-byte Ed25519 signature
  std::string algorithm;
  std::string keyId;

  bool operator==(const PortableUpdate&) const = default;
};

/// The signed bytes: version, notes, url, sha256 and size as canonical JSON.
std::string portable_update_payload(const PortableUpdate& update);

/// Reads a record from a response body. Anything that is not such a record
/// (bad JSON, a member missing or of the wrong type) is Network with the HTTP
/// client's decoding text for `url`.
Result<PortableUpdate> read_portable_update(std::string_view body, const std::string& url);

// What check_launcher_update answers when a newer version is published.
struct LauncherUpdateInfo {
  std::string version;
  std::string notes;

  bool operator==(const LauncherUpdateInfo&) const = default;
};

/// {"version":...,"notes":...}: compact, in this order.
std::string launcher_update_info_json(const LauncherUpdateInfo& info);

}  // namespace velk
