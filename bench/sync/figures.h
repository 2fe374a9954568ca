// What every benchmark here needs: a work folder of its own and the median of its runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velk::bench {

// The work folder under the temporary folder, removed with everything in it at the end
// unless VELK_BENCH_KEEP is set. `path` is empty when it could not be made.
struct WorkDir {
  std::filesystem::path path;
  explicit WorkDir(const std::string& prefix);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
};

double median(std::vector<double> values);

double seconds_since(std::chrono::steady_clock::time_point started);

}  // namespace velk::bench
