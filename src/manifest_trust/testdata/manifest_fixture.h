// The shared valid manifest for tests: one vanilla profile with a Java download
// for linux/x86_64, a managed mod, an optional resource pack, allowed extra files
// and protected directories.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace velk::fixtures {

// The path of testdata/manifest.json, found beside this header. A compiler cache with a base
// folder writes __FILE__ relative to the build folder, while tests run in subfolders of it.
inline std::filesystem::path manifest_fixture_path() {
  const std::filesystem::path header(__FILE__);
  const std::filesystem::path folder = header.is_absolute()
                                           ? header.parent_path()
                                           : std::filesystem::path(VELK_BINARY_DIR) / header.parent_path();
  return folder / "manifest.json";
}

// The fixture's text; empty when the file cannot be read.
inline std::string manifest_fixture_text() {
  std::ifstream in(manifest_fixture_path(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture parsed; a discarded value when it is unreadable.
inline nlohmann::json manifest_fixture_json() {
  return nlohmann::json::parse(manifest_fixture_text(), nullptr, false);
}

}  // namespace velk::fixtures
