// The checks of the launch options that the player chose, before anything
// touches the disk or the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

inline constexpr uint32_t kMinWindowWidth = 640;
inline constexpr uint32_t kMaxWindowWidth = 7680;
inline constexpr uint32_t kMinWindowHeight = 480;
inline constexpr uint32_t kMaxWindowHeight = 4320;

inline constexpr size_t kMaxExtraJvmTextBytes = 2048;
inline constexpr size_t kMaxExtraJvmArguments = 32;
inline constexpr size_t kMaxExtraJvmArgumentBytes = 256;

struct LaunchOptions {
  uint32_t memoryMb = 0;
  std::optional<uint32_t> windowWidth;
  std::optional<uint32_t> windowHeight;
  std::string_view additionalJvmArguments;  // as the player typed it; borrowed from the request
};

// Checks the memory against the manifest's bounds (both inclusive), the window
// size (both or neither given, each within its range) and the additional JVM
// arguments, in this order. Yields the accepted JVM arguments, or a Minecraft
// error with the first failure's detail.
Result<std::vector<std::string>> check_launch_options(const LaunchOptions& options, const Memory& bounds);

// Splits the text at Unicode white space and accepts only the allowed forms
// ("-XX:" switches and keys of fixed tables, "-D" properties, "-Xss" sizes)
// without a denied prefix. Yields the arguments in input order, unchanged.
Result<std::vector<std::string>> validate_extra_jvm_arguments(std::string_view text);

// The text without every trailing 'k', 'K', 'm', 'M', 'g' or 'G'.
std::string_view trim_memory_unit_suffix(std::string_view text);

}  // namespace velk
