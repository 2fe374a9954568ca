#include "java/archive_paths.h"

#include <algorithm>
#include <vector>

#include "downloader/path_match.h"

namespace velk {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0]);
}

}  // namespace

std::optional<std::string> zip_enclosed_name(std::string_view stored) {
  if (stored.find('\0') != std::string_view::npos) return std::nullopt;
  if (!stored.empty() && is_separator(stored[0])) return std::nullopt;
  if (has_drive(stored)) return std::nullopt;
  std::vector<std::string_view> kept;
  for (std::string_view part : path_components(stored)) {
    if (part == ".") continue;
    if (part == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string name;
  for (std::string_view part : kept) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

bool is_absolute_archive_path(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  return has_drive(path) && path.size() >= 3 && is_separator(path[2]);
}

bool has_parent_component(std::string_view path) {
  for (std::string_view part : path_components(path))
    if (part == "..") return true;
  return false;
}

std::string tar_relative_path(std::string_view path) {
  std::string relative;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!relative.empty()) relative += '/';
      relative += part;
    }
    start = end + 1;
  }
  return relative;
}

}  // namespace velk
