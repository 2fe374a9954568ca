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

// The path of testdata/manifest.json, found beside this header.
inline std::filesystem::path manifest_fixture_path() {
  return std::filesystem::path(__FILE__).parent_path() / "manifest.json";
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
