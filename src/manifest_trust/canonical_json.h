// The canonical JSON form that signatures cover.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "manifest_trust/manifest.h"

namespace velk {

std::string serialize_profile_manifest(const ProfileManifest& manifest);

// The signed part of a launcher update record.
std::string serialize_update_payload(std::string_view version, std::string_view notes, std::string_view url,
                                     std::string_view sha256, uint64_t size);

}  // namespace velk
