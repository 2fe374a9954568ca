// Test helpers for the update commands: records signed with the development key over
// canonical bytes written out here by hand, payloads that look like x86-64 programs, and
// an Application wired to the loopback server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/application.h"
#include "app/update_commands.h"
#include "testing/dev_signer.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"
#include "testing/test_server.h"

namespace velk::testing {

inline constexpr const char* kApiHost = "api.velk.test";
inline constexpr const char* kSiteHost = "velk.test";
inline constexpr const char* kOtherHost = "cdn.other.test";

inline bool have_dev_key() {
  return std::string(VELK_DEV_KEY_FILE).size() > 0;
}

// The signed bytes, by hand: keys in byte order, no whitespace. Only for texts that need
// no JSON escape, which the tests keep to.
inline std::string hand_written_payload(const std::string& version, const std::string& notes,
                                        const std::string& url, const std::string& sha256, uint64_t size) {
  return "{\"notes\":\"" + notes + "\",\"sha256\":\"" + sha256 + "\",\"size\":" + std::to_string(size) +
         ",\"url\":\"" + url + "\",\"version\":\"" + version + "\"}";
}

inline PortableUpdate signed_record(const std::string& version, const std::string& notes,
                                    const std::string& url, const std::string& sha256, uint64_t size) {
  PortableUpdate record{version, notes, url, sha256, size, "", "Ed25519", "velk-dev-key"};
  record.signature =
      base64_of(ed25519_sign(VELK_DEV_KEY_FILE, hand_written_payload(version, notes, url, sha256, size)));
  return record;
}

inline std::string record_json(const PortableUpdate& r) {
  nlohmann::json body = {{"version", r.version},     {"notes", r.notes}, {"url", r.url},
                         {"sha256", r.sha256},       {"size", r.size},   {"signature", r.signature},
                         {"algorithm", r.algorithm}, {"keyId", r.keyId}};
  return body.dump();
}

// `size` bytes that start like an x86-64 ELF executable; `seed` varies the rest.
inline std::string elf_payload(size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 9)) & 0xff);
  const unsigned char header[20] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 62, 0};
  for (size_t i = 0; i < sizeof header && i < size; ++i) bytes[i] = static_cast<char>(header[i]);
  return bytes;
}

// An executable at `path` that starts like an x86-64 program: what the swap may replace.
inline void write_launcher(const std::filesystem::path& path) {
  write_file(path, elf_payload(4096));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

inline UpdateSettings test_settings(const TestServer& server) {
  return {server.url_on(kApiHost, kUpdateRecordPath), {kApiHost, kSiteHost}};
}

// An Application against the loopback server, whose exit requests are counted.
struct UpdateFixture {
  TestServer server{TestServerOptions{{kApiHost, kSiteHost, kOtherHost}}};
  TempDir dir;
  RecordingEvents events;
  Application app;
  PendingUpdate pending;
  UpdateRuntime runtime;
  std::vector<int> exit_codes;
  std::vector<std::vector<std::string>> started;  // program, then its arguments

  UpdateFixture() {
    app.events = &events;
    app.http_options.ca_file = server.ca_file();
    app.http_options.resolve = {server.resolve_entry(kApiHost), server.resolve_entry(kSiteHost),
                                server.resolve_entry(kOtherHost)};
    app.request_exit = [this](int code) { exit_codes.push_back(code); };
    runtime.settings = test_settings(server);
    runtime.running_executable = [this]() -> Result<std::string> { return dir / "install/velk-launcher"; };
    runtime.local_data_folder = [this]() -> Expected<std::string, std::string> { return dir / "local"; };
    runtime.start_process = [this](const std::string& program,
                                   const std::vector<std::string>& args) -> Status {
      std::vector<std::string> call = {program};
      call.insert(call.end(), args.begin(), args.end());
      started.push_back(call);
      return {};
    };
    std::filesystem::create_directories(dir / "install");
    write_launcher(dir / "install/velk-launcher");
  }

  std::string updates_folder() const { return dir / "local/updates"; }
};

}  // namespace velk::testing
