#include "java/zip_stored_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velk {
namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kLongestComment = 0xFFFF;
constexpr size_t kCentralHeaderSize = 46;

uint32_t le16(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

uint32_t le32(const std::string& bytes, size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

bool read_at(int fd, uint64_t offset, size_t size, std::string& out) {
  out.assign(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// "\" read as "/", and the "/" libarchive adds to a folder's name dropped.
std::string comparable(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

}  // namespace

std::vector<std::string> zip_stored_names(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kEndRecordSize)) return {};
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(size, kEndRecordSize + kLongestComment));
  std::string tail;
  if (!read_at(fd, size - tail_size, tail_size, tail)) return {};
  const size_t end = tail.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + kEndRecordSize > tail.size()) return {};
  const uint32_t count = le16(tail, end + 10);
  const uint32_t directory_size = le32(tail, end + 12);
  const uint32_t directory_offset = le32(tail, end + 16);
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) return {};
  if (uint64_t{directory_offset} + directory_size > size) return {};
  std::string directory;
  if (!read_at(fd, directory_offset, directory_size, directory)) return {};

  std::vector<std::pair<uint32_t, std::string>> entries;  // local header offset, stored name
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kCentralHeaderSize > directory.size() || directory.compare(at, 4, "PK\1\2") != 0) return {};
    const size_t name_length = le16(directory, at + 28);
    const size_t record =
        kCentralHeaderSize + name_length + le16(directory, at + 30) + le16(directory, at + 32);
    if (at + record > directory.size()) return {};
    entries.emplace_back(le32(directory, at + 42), directory.substr(at + kCentralHeaderSize, name_length));
    at += record;
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& entry : entries) names.push_back(std::move(entry.second));
  return names;
}

std::string zip_reported_name(int fd, size_t index, const std::string& read) {
  const std::vector<std::string> stored = zip_stored_names(fd);
  if (index < stored.size() && comparable(stored[index]) == comparable(read)) return stored[index];
  return read;
}

}  // namespace velk
