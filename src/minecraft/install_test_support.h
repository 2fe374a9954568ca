// Test support for the game installation: a loopback server standing in for the official
// hosts and the download mirror, recorded waits, and the fake NeoForge installer jar.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/game_services.h"
#include "minecraft/install_context.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"
#include "testing/test_server.h"
#include "url/url.h"

namespace velk::testing {

inline Reply reply(int status, std::string body) {
  Reply answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.content_type = "application/octet-stream";
  return answer;
}

inline GameServices fake_game_services() {
  return {"meta.game.test",   "data.game.test",    "libraries.game.test", "assets.game.test",
          "meta.fabric.test", "maven.fabric.test", "maven.neoforge.test"};
}

// Waits that are recorded instead of slept.
class RecordedWaits {
 public:
  RetryWait function() {
    return [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex_);
      waits_.push_back(static_cast<int>(wait.count()));
    };
  }
  std::vector<int> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> waits_;
};

// One HTTPS server that answers for every official host (reached through connect-to, so
// the URLs keep their real form) and for the mirror at /api/v1/mirror. Files published
// with `publish` are served directly and by the mirror; `mirror_status` breaks the mirror.
class FakeGameServer {
 public:
  FakeGameServer() : FakeGameServer(hosts()) {}
  // Answers for `names` instead of the fake official hosts (e.g. this build's real ones).
  explicit FakeGameServer(std::vector<std::string> names)
      : names_(std::move(names)), server_(TestServerOptions{.extra_dns_names = names_}) {
    server_.serve("/api/v1/mirror", [this](const RecordedRequest& request) { return mirror(request); });
  }

  TestServer& server() { return server_; }
  std::string api_base() const { return server_.url(""); }

  // The client settings of an installation, pointed at this server.
  http::ClientOptions client_options() const {
    http::ClientOptions options = game_client_options();
    options.ca_file = server_.ca_file();
    for (const std::string& host : names_)
      options.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(server_.port()));
    return options;
  }

  InstallContext context(EventSink* events, RecordedWaits& waits) const {
    return new_install_context(events, api_base(), fake_game_services().mirrored_hosts(), waits.function());
  }

  void publish(const std::string& path, const std::string& body) {
    server_.serve_bytes(path, body);
    std::lock_guard lock(mutex_);
    mirrored_[path] = body;
  }
  // The mirror answers `body` for `path` from now on; the direct URL keeps what it serves.
  void mirror_serves(const std::string& path, const std::string& body) {
    std::lock_guard lock(mutex_);
    mirrored_[path] = body;
  }
  void mirror_status(int status) {
    std::lock_guard lock(mutex_);
    mirror_status_ = status;
  }
  // The direct URL of each mirror request so far.
  std::vector<std::string> mirrored_urls() const {
    std::vector<std::string> urls;
    for (const RecordedRequest& r : server_.requests("/api/v1/mirror"))
      urls.push_back(r.query_value("url").value_or(""));
    return urls;
  }

  // Every request so far, oldest first: "mirror <direct URL>" for a mirror request, else
  // "direct <path>".
  std::vector<std::string> request_log() const {
    std::vector<std::string> log;
    for (const RecordedRequest& r : server_.all_requests())
      log.push_back(r.path == "/api/v1/mirror" ? "mirror " + r.query_value("url").value_or("")
                                               : "direct " + r.path);
    return log;
  }

  static std::vector<std::string> hosts() { return fake_game_services().mirrored_hosts(); }

 private:
  Reply mirror(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (mirror_status_) return reply(*mirror_status_, "mirror down");
    const auto direct = url::parse(request.query_value("url").value_or(""));
    if (direct) {
      const auto found = mirrored_.find(direct->pathname());
      if (found != mirrored_.end()) return reply(200, found->second);
    }
    return reply(404, "not mirrored");
  }

  std::vector<std::string> names_;
  TestServer server_;
  std::mutex mutex_;
  std::map<std::string, std::string> mirrored_;
  std::optional<int> mirror_status_;
};

inline std::string test_jdk_tool(const std::string& name) {
  return std::string(VELK_TEST_JDK) + "/bin/" + name;
}

inline bool have_test_jdk() {
  return std::filesystem::exists(test_jdk_tool("javac")) && std::filesystem::exists(test_jdk_tool("java"));
}

// FakeInstaller.class, compiled once per test program; "" when javac fails.
inline const std::string& fake_installer_class() {
  static TempDir dir;  // removed when the program ends
  static const std::string compiled = [] {
    const auto run =
        run_process(dir.path() / "javac-run", test_jdk_tool("javac"),
                    {"-d", dir.str(), std::string(VELK_MINECRAFT_TEST_SOURCES) + "/FakeInstaller.java"});
    if (run.exit_code != 0) {
      ADD_FAILURE() << "javac failed: " << run.err;
      return std::string();
    }
    return dir / "FakeInstaller.class";
  }();
  return compiled;
}

// Writes a ZIP archive holding `entries` (name -> bytes) in name order.
inline void write_zip(const std::string& path, const std::map<std::string, std::string>& entries) {
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK) << archive_error_string(zip);
  for (const auto& [name, bytes] : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    ASSERT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << archive_error_string(zip);
    ASSERT_EQ(archive_write_data(zip, bytes.data(), bytes.size()), static_cast<la_ssize_t>(bytes.size()));
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

// The bytes of an installer jar with `version_json`, the fake main, its mode ("ok" or
// "fail") and the files it writes (relative to the game folder, one a line).
inline std::string fake_installer_jar(const std::string& version_json, const std::string& mode,
                                      const std::string& files) {
  TempDir dir;
  const std::string jar = dir / "installer.jar";
  write_zip(jar, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FakeInstaller\r\n\r\n"},
                  {"FakeInstaller.class", read_file(fake_installer_class())},
                  {"fake-installer/mode.txt", mode},
                  {"fake-installer/files.txt", files},
                  {"version.json", version_json}});
  return read_file(jar);
}

}  // namespace velk::testing
