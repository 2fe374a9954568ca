// Test helpers for the swap: an installed launcher and a staged copy made from the
// stand-in launcher, told apart by the marker at their ends.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "downloader/file_digest.h"
#include "portable_update/staging.h"
#include "testing/temp_dir.h"

namespace velk::testing {

// A whole file, read in one go (the stream iterator is slow for megabytes in a debug build).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The stand-in launcher padded past 1,000,000 bytes, with "VELK-MARK:<marker>" at its end.
inline std::string launcher_bytes(const std::string& marker) {
  static const std::string launcher = slurp(VELK_TEST_LAUNCHER);
  std::string bytes = launcher;
  if (bytes.size() < 1'000'001) bytes.resize(1'000'001, '\0');
  return bytes + "\nVELK-MARK:" + marker;
}

inline void write_executable(const std::string& path, const std::string& bytes) {
  write_file(path, bytes);
  ::chmod(path.c_str(), 0755);
}

inline std::string sha256_text(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

// dir/opt/velk/velk-launcher (old) and the staged 0.7.0 copy (new) under dir/data, the
// XDG data home of the processes the tests start.
struct SwapLayout {
  TempDir dir;
  std::string data_home = dir / "data";
  std::string updates = dir / "data/ru.zorvek.launcher/updates";
  std::string installed = dir / "opt/velk/velk-launcher";
  std::string staged = updates + "/VELK-Launcher-0.7.0.velk-update";
  std::string backup = installed + ".velk-backup";
  std::string fresh = installed + ".velk-new";
  std::string old_bytes = launcher_bytes("OLD");
  std::string new_bytes = launcher_bytes("NEW");

  SwapLayout() { reset(); }
  void reset() {
    std::filesystem::remove_all(dir / "opt");
    std::filesystem::remove_all(dir / "data");
    write_executable(installed, old_bytes);
    write_executable(staged, new_bytes);
  }
  std::string installed_digest() const { return sha256_text(slurp(installed)); }
};

}  // namespace velk::testing
