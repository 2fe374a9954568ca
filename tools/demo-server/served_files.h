// Files the demo answers from memory: by path on its own host, or by the official URL that
// the download mirror is asked for.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velk::demo {

struct ServedFile {
  std::shared_ptr<const std::string> bytes;
  std::string content_type;

  uint64_t size() const { return bytes->size(); }
};

ServedFile served_file(std::string bytes, std::string content_type = "application/octet-stream");
ServedFile served_json(std::string text);

// Files by key (a URL path or a full URL).
using FileTable = std::map<std::string, ServedFile>;

}  // namespace velk::demo
