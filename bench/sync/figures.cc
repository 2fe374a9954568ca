#include "figures.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>

namespace velk::bench {

namespace fs = std::filesystem;

WorkDir::WorkDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data())) path = pattern;
}

WorkDir::~WorkDir() {
  if (std::getenv("VELK_BENCH_KEEP")) {
    fmt::print("kept {}\n", path.string());
    return;
  }
  std::error_code ignored;
  if (!path.empty()) fs::remove_all(path, ignored);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace velk::bench
