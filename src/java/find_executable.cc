#include "java/find_executable.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "downloader/fs_ops.h"
#include "downloader/path_match.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;

constexpr int kMaxDepth = 5;

bool ends_with_components(const std::string& path, const std::vector<std::string_view>& tail) {
  const auto parts = path_components(path);
  return parts.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), parts.rbegin());
}

// Entries of `dir` are at `depth`; a directory is descended into as soon as it is met.
std::optional<std::string> walk(const stdfs::path& dir, int depth,
                                const std::vector<std::string_view>& tail) {
  std::error_code code;
  stdfs::directory_iterator it(dir, code);
  if (code) return std::nullopt;
  for (const stdfs::directory_iterator end; it != end; it.increment(code)) {
    if (code) return std::nullopt;
    const stdfs::file_status status = it->symlink_status(code);
    if (code) continue;
    const std::string path = it->path().string();
    if (stdfs::is_regular_file(status) && ends_with_components(path, tail)) return path;
    if (stdfs::is_directory(status) && depth < kMaxDepth)
      if (auto found = walk(it->path(), depth + 1, tail)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_java_executable(const std::string& runtime_dir,
                                                const std::string& executable_path) {
  const std::string candidate = fs::join(runtime_dir, executable_path);
  if (fs::is_regular_file(candidate)) return candidate;
  const auto tail = path_components(executable_path);
  if (tail.empty()) return std::nullopt;
  return walk(runtime_dir, 1, tail);
}

Result<std::string> require_java_executable(std::optional<std::string> found) {
  if (!found) return unexpected(LauncherError::java_archive("java executable отсутствует в архиве"));
  return std::move(*found);
}

}  // namespace velk
