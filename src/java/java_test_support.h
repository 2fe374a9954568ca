// Shared pieces of the Java tests: archives written with libarchive's writer, and a
// provisioning fixture served by the loopback test server.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "downloader/blocking_pool.h"
#include "downloader/file_digest.h"
#include "downloader/sync_test_support.h"
#include "java/provision.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"
#include "testing/test_server.h"

namespace velk::testing {

struct TestEntry {
  enum Type { File, Directory, Symlink, Hardlink, CharDevice, BlockDevice, Fifo };
  std::string name;
  std::string content = {};  // the data of a file, the target of a link
  Type type = File;
  int perm = 0644;
};

inline TestEntry file_entry(std::string name, std::string content, int perm = 0644) {
  return {std::move(name), std::move(content), TestEntry::File, perm};
}
inline TestEntry dir_entry(std::string name) {
  return {std::move(name), {}, TestEntry::Directory, 0755};
}
inline TestEntry symlink_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), TestEntry::Symlink, 0777};
}
inline TestEntry hardlink_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), TestEntry::Hardlink, 0644};
}

// A device node (1,3 for a character device, 8,0 for a block device) or a fifo.
inline TestEntry special_entry(std::string name, TestEntry::Type type) {
  return {std::move(name), {}, type, 0666};
}

// Writes the entries as they are, names included: the writer does not clean them. A tar
// goes through `gzip_layers` gzip compressions (0: a plain tar).
inline void write_test_archive(const std::string& path, bool zip, const std::vector<TestEntry>& entries,
                               int gzip_layers = 1) {
  archive* out = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(out);
  } else {
    archive_write_set_format_pax_restricted(out);
    for (int i = 0; i < gzip_layers; ++i) archive_write_add_filter_gzip(out);
  }
  if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(out));
  for (const TestEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.perm);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.type) {
      case TestEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TestEntry::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TestEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TestEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TestEntry::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
      case TestEntry::BlockDevice:
        archive_entry_set_filetype(entry, AE_IFBLK);
        archive_entry_set_rdevmajor(entry, 8);
        archive_entry_set_rdevminor(entry, 0);
        break;
      case TestEntry::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(out, entry) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(out));
    if (e.type == TestEntry::File && !e.content.empty())
      archive_write_data(out, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

// Every path under `root`, relative to it, sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    paths.push_back(std::filesystem::relative(entry.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// One Java download for this machine, served at /java/<archive name>.
struct JavaFixture {
  TempDir dir;
  TestServer server;
  BlockingPool pool{8};
  RecordingEvents events;
  JavaConfig java;
  std::string archive_bytes;
  // Tests never sleep for the real retry pauses.
  JavaTuning tuning{std::chrono::milliseconds(1),
                    std::chrono::milliseconds(1),
                    {std::chrono::seconds(60), std::chrono::milliseconds(10)}};

  JavaFixture() {
    java.majorVersion = 17;
    java.distribution = "temurin";
    java.downloadId = "jdk-17";
  }

  std::string data = dir.str();  // where the runtimes and the archive cache go

  std::string runtimes() const { return data + "/runtimes"; }
  std::string cache() const { return data + "/cache/java"; }
  const JavaDownload& download() const { return java.downloads.back(); }
  std::string runtime_dir() const { return runtimes() + "/" + download().id; }
  std::string archive_path() const {
    return cache() + "/" + download().sha256 + (download().archive == "zip" ? ".zip" : ".tar.gz");
  }
  std::string partial_path() const { return archive_path() + ".part"; }
  std::string url_path() const { return "/java/" + download().id + "." + download().archive; }

  // Adds the download for `bytes` (not yet served).
  JavaDownload& add_download(const std::string& bytes, const std::string& kind = "tar.gz",
                             const std::string& executable = "bin/java", const std::string& id = "jdk-17") {
    archive_bytes = bytes;
    JavaDownload d;
    d.id = id;
    d.platform = {"linux", "x86_64"};
    d.sha256 = sha256_of(bytes);
    d.size = bytes.size();
    d.archive = kind;
    d.executablePath = executable;
    d.url = server.url("/java/" + id + "." + kind);
    java.downloads.push_back(d);
    return java.downloads.back();
  }

  // Adds and serves an archive of `entries`.
  JavaDownload& add_archive(const std::vector<TestEntry>& entries, const std::string& kind = "tar.gz",
                            const std::string& executable = "bin/java") {
    const std::string path = dir / "built-archive";
    write_test_archive(path, kind == "zip", entries);
    JavaDownload& d = add_download(read_file(path), kind, executable);
    std::filesystem::remove(path);
    server.serve_bytes(url_path(), archive_bytes);
    return d;
  }

  Result<std::string> prepare() {
    http::ClientOptions options;
    options.ca_file = server.ca_file();
    return prepare_java_runtime(&events, java, runtimes(), cache(), pool, options, tuning);
  }

  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& e : events.payloads("launcher-progress")) out.push_back(e["stage"]);
    return out;
  }
};

// A runtime whose only content is an executable shell script at bin/java.
inline std::vector<TestEntry> small_runtime() {
  return {dir_entry("bin/"), file_entry("bin/java", "#!/bin/sh\necho small-java\n", 0755),
          file_entry("release", "JAVA_VERSION=\"17\"\n")};
}

}  // namespace velk::testing
