// The launcher's version texts: major.minor.patch, compared as numbers.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/build_version.h"

namespace velk {

inline constexpr std::string_view kRunningLauncherVersion = kBuildVersion;

struct LauncherVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  auto operator<=>(const LauncherVersion&) const = default;
};

/// The triple of the text before its first "-", or nullopt unless that part is
/// exactly three unsigned 64-bit decimal numbers (each optionally led by one "+").
std::optional<LauncherVersion> parse_launcher_version(std::string_view text);

/// True when `text` is a valid version strictly greater than `running`.
bool is_newer_launcher_version(std::string_view text, std::string_view running = kRunningLauncherVersion);

}  // namespace velk
