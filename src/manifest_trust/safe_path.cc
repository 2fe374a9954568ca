#include "manifest_trust/safe_path.h"

namespace velk {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_safe(std::string_view text) {
  if (text.empty()) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  if (text.find('\\') != std::string_view::npos) return false;
  if (text.size() >= 2 && text[1] == ':' && is_ascii_letter(text[0])) return false;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('/', start);
    const std::string_view segment =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

Result<std::string> safe_relative_path(std::string_view text) {
  if (!is_safe(text)) return unexpected(LauncherError::unsafe_path(std::string(text)));
  return std::string(text);
}

}  // namespace velk
