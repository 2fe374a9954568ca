#include "minecraft/launch_options.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/utf8.h"

namespace velk {
namespace {

constexpr std::string_view kMemoryOutOfBounds = "Выбранный объём памяти вне границ профиля";
constexpr std::string_view kBadWindowSize = "Некорректный размер окна игры";
constexpr std::string_view kBadJvmText = "Некорректные дополнительные JVM-аргументы";
constexpr std::string_view kTooManyJvmArguments = "Слишком много дополнительных JVM-аргументов";
constexpr std::string_view kUnsafeJvmArgument = "Небезопасный JVM-аргумент: ";

// Written after "-XX:" and a '+' or '-' sign.
constexpr std::array<std::string_view, 7> kAllowedSwitches = {
    "UseG1GC",
    "UseZGC",
    "DisableExplicitGC",
    "AlwaysPreTouch",
    "UseStringDeduplication",
    "ParallelRefProcEnabled",
    "PerfDisableSharedMem",
};

// Written after "-XX:" and followed by '=' and a number.
constexpr std::array<std::string_view, 12> kAllowedKeys = {
    "MaxGCPauseMillis",
    "ParallelGCThreads",
    "ConcGCThreads",
    "G1HeapRegionSize",
    "G1ReservePercent",
    "G1HeapWastePercent",
    "G1MixedGCCountTarget",
    "InitiatingHeapOccupancyPercent",
    "G1MixedGCLiveThresholdPercent",
    "G1RSetUpdatingPauseTimePercent",
    "SurvivorRatio",
    "MaxTenuringThreshold",
};

// Compared with the start of the ASCII lower-case form: agents, class paths,
// the native path, attach, the working directory, the game's API hosts, the
// launcher's own properties, remote management, heap sizes and argument files.
constexpr std::array<std::string_view, 21> kDeniedPrefixes = {
    "-javaagent",
    "-agentlib",
    "-agentpath",
    "-xbootclasspath",
    "-cp",
    "-classpath",
    "--class-path",
    "--module-path",
    "--patch-module",
    "-djava.system.class.loader",
    "-djava.library.path",
    "-djdk.attach",
    "-dsun.boot",
    "-duser.dir",
    "-dminecraft.api.",
    "-dvelk_",
    "-dcom.sun.management",
    "-djava.rmi",
    "-xms",
    "-xmx",
    "@",
};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& table) {
  return std::find(table.begin(), table.end(), text) != table.end();
}

bool is_all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at the start of `bytes`.
char32_t decode_code_point(std::string_view bytes, size_t length) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (length == 1) return b(0);
  char32_t code = b(0) & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (b(i) & 0x3F);
  return code;
}

// The pieces of `text` between runs of white space; ill-formed bytes are not white space.
std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    size_t subpart;
    const size_t length = utf8_sequence_length(text.substr(i), &subpart);
    const size_t step = length == 0 ? 1 : length;
    if (length != 0 && is_unicode_white_space(decode_code_point(text.substr(i), length))) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(text.substr(i, step));
    }
    i += step;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

bool is_allowed_xx_form(std::string_view argument) {
  if (!argument.starts_with("-XX:")) return false;
  const std::string_view rest = argument.substr(4);
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-') && is_one_of(rest.substr(1), kAllowedSwitches))
    return true;
  const size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view value = rest.substr(equals + 1);
  return is_one_of(rest.substr(0, equals), kAllowedKeys) && !value.empty() &&
         is_all_digits(trim_memory_unit_suffix(value));
}

// -Xss sizes take k or m, not g.
bool is_allowed_stack_size(std::string_view argument) {
  if (!argument.starts_with("-Xss")) return false;
  std::string_view size = argument.substr(4);
  if (size.empty()) return false;
  while (!size.empty() && std::string_view("kKmM").find(size.back()) != std::string_view::npos)
    size.remove_suffix(1);
  return is_all_digits(size);
}

bool is_allowed_argument(std::string_view argument) {
  const std::string lower = ascii_lowercase(argument);
  const bool allowed_form =
      is_allowed_xx_form(argument) || lower.starts_with("-d") || is_allowed_stack_size(argument);
  if (!allowed_form || argument.size() > kMaxExtraJvmArgumentBytes) return false;
  return std::none_of(kDeniedPrefixes.begin(), kDeniedPrefixes.end(),
                      [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

LauncherError detail(std::string_view text) {
  return LauncherError::minecraft(std::string(text));
}

}  // namespace

std::string_view trim_memory_unit_suffix(std::string_view text) {
  while (!text.empty() && std::string_view("kKmMgG").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

Result<std::vector<std::string>> validate_extra_jvm_arguments(std::string_view text) {
  if (text.size() > kMaxExtraJvmTextBytes) return unexpected(detail(kBadJvmText));
  // No quoting exists, so nothing can hide a space or a line break inside an argument.
  if (text.find_first_of(std::string_view("\0\n\r\"'", 5)) != std::string_view::npos)
    return unexpected(detail(kBadJvmText));
  std::vector<std::string> arguments = split_at_white_space(text);
  if (arguments.size() > kMaxExtraJvmArguments) return unexpected(detail(kTooManyJvmArguments));
  for (const std::string& argument : arguments) {
    if (!is_allowed_argument(argument))
      return unexpected(LauncherError::minecraft(std::string(kUnsafeJvmArgument) + argument));
  }
  return arguments;
}

Result<std::vector<std::string>> check_launch_options(const LaunchOptions& options, const Memory& bounds) {
  if (options.memoryMb < bounds.minimumMb || options.memoryMb > bounds.maximumMb)
    return unexpected(detail(kMemoryOutOfBounds));
  const bool width_ok = !options.windowWidth ||
                        (*options.windowWidth >= kMinWindowWidth && *options.windowWidth <= kMaxWindowWidth);
  const bool height_ok = !options.windowHeight || (*options.windowHeight >= kMinWindowHeight &&
                                                   *options.windowHeight <= kMaxWindowHeight);
  const bool both_or_neither = options.windowWidth.has_value() == options.windowHeight.has_value();
  if (!width_ok || !height_ok || !both_or_neither) return unexpected(detail(kBadWindowSize));
  return validate_extra_jvm_arguments(options.additionalJvmArguments);
}

}  // namespace velk
