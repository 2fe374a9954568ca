// Unpacks arbitrary bytes as a Java runtime archive, once as a ZIP and once as a tar.gz, into
// tmp/inner of a scratch folder, and aborts when anything was written beside inner or beside
// tmp: whatever the archive holds, nothing may land outside the destination.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "java/extract.h"

namespace {

namespace fs = std::filesystem;

// Extracted folders may carry any mode, 0 included; open them up so they can be removed.
void make_removable(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(path, ignored)) make_removable(entry.path());
}

void remove_tree(const fs::path& path) {
  make_removable(path);
  std::error_code error;
  fs::remove_all(path, error);
  if (error) {
    std::fprintf(stderr, "cannot clear %s: %s\n", path.c_str(), error.message().c_str());
    std::abort();
  }
}

// One scratch folder per process, <base>/archive and <base>/tmp/inner, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "velk-fuzz-extract-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~Scratch() { remove_tree(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& base() {
  static const Scratch scratch;
  return scratch.path();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void extract_and_check(const fs::path& archive, const char* kind) {
  const fs::path tmp = base() / "tmp";
  remove_tree(tmp);
  fs::create_directories(tmp / "inner");
  (void)velk::extract_runtime_archive(archive.string(), (tmp / "inner").string(), kind);
  if (names_in(tmp) != std::set<std::string>{"inner"} ||
      names_in(base()) != std::set<std::string>{"archive", "tmp"}) {
    std::fprintf(stderr, "the %s archive wrote outside its destination\n", kind);
    std::abort();
  }
  remove_tree(tmp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path archive = base() / "archive";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
      std::perror("writing the archive");
      std::abort();
    }
  }
  extract_and_check(archive, "zip");
  extract_and_check(archive, "tar.gz");
  return 0;
}
