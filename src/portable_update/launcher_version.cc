#include "portable_update/launcher_version.h"

#include <limits>

namespace velk {
namespace {

std::optional<uint64_t> parse_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<LauncherVersion> parse_launcher_version(std::string_view text) {
  // A pre-release suffix does not count; a build suffix after "+" is not stripped.
  const std::string_view core = text.substr(0, text.find('-'));
  uint64_t pieces[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = core.find('.', start);
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view piece = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
    const auto value = parse_piece(piece);
    if (!value) return std::nullopt;
    pieces[i] = *value;
    start = dot + 1;
  }
  return LauncherVersion{pieces[0], pieces[1], pieces[2]};
}

bool is_newer_launcher_version(std::string_view text, std::string_view running) {
  const auto candidate = parse_launcher_version(text);
  const auto current = parse_launcher_version(running);
  return candidate && current && *candidate > *current;
}

}  // namespace velk
