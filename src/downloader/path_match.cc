#include "downloader/path_match.h"

#include <algorithm>

namespace velk {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find_first_of("/\\", start);
    const size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop > start) parts.push_back(path.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool paths_equal(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

std::string normal_path(std::string_view path) {
  std::string normal;
  for (std::string_view part : path_components(path)) {
    if (!normal.empty()) normal += '/';
    normal += part;
  }
  return normal;
}

bool path_lies_under(std::string_view path, std::string_view base) {
  const auto p = path_components(path);
  const auto b = path_components(base);
  return b.size() <= p.size() && std::equal(b.begin(), b.end(), p.begin());
}

}  // namespace velk
