#include "io.h"

#include <memory>

namespace velk::sign_tool {
namespace {

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::string> read_stream(FILE* stream) {
  std::string bytes;
  char buffer[16384];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  if (std::ferror(stream)) return std::nullopt;
  return bytes;
}

std::optional<std::string> read_file(const std::string& path) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  return read_stream(file.get());
}

bool write_output(const std::string& path, const std::string& bytes) {
  if (path.empty())
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
  FILE* raw = std::fopen(path.c_str(), "wb");
  if (!raw) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
  // fclose reports write errors that buffering delayed.
  return std::fclose(raw) == 0 && written;
}

}  // namespace velk::sign_tool
