// Test helpers for the update commands: records signed with the development key over
// canonical bytes written out here by hand, payloads that look like x86-64 programs, and
// an Application wired to the loopback server.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/update_commands.h"
#include "portable_update/elf_header.h"
#include "portable_update/launcher_version.h"
#include "testing/dev_signer.h"
#include "testing/recording_events.h"
#include "testing/temp_dir.h"
#include "testing/test_server.h"

namespace velk::testing {

inline constexpr const char* kApiHost = "api.velk.test";
inline constexpr const char* kSiteHost = "velk.test";
inline constexpr const char* kOtherHost = "cdn.other.test";

// A version `steps` minor versions above the one this build makes ("0.6.3" -> "0.7.0"), so
// that the tests hold whatever the project version is.
inline std::string newer_launcher_version(uint64_t steps = 1) {
  const auto running = parse_launcher_version(kRunningLauncherVersion);
  EXPECT_TRUE(running) << kRunningLauncherVersion;
  if (!running) return "";
  return std::to_string(running->major) + "." + std::to_string(running->minor + steps) + ".0";
}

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

struct TestNote {
  std::string section;
  uint32_t type;
  std::string desc;  // as it is stored: a text note's final NUL included
};

// elf_payload with a section table: the section names, then one note section for each of
// `notes`, each holding that note of owner "VELK".
inline std::string elf_payload_with_notes(size_t size, const std::vector<TestNote>& notes,
                                          unsigned seed = 1) {
  std::string bytes = elf_payload(size, seed);
  const auto put = [&](size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const auto pad = [](size_t n) { return (n + 3) & ~size_t{3}; };
  std::string names = std::string("\0.shstrtab\0", 11);
  std::vector<size_t> name_at, note_at, note_size;
  for (const TestNote& n : notes) {
    name_at.push_back(names.size());
    names += n.section + '\0';
  }
  size_t at = pad(64 + names.size());
  for (const TestNote& n : notes) {
    std::string note(12, '\0');
    note += std::string(kVelkNoteOwner, sizeof kVelkNoteOwner);
    note.resize(12 + pad(note.size() - 12));
    note += n.desc;
    note.resize(pad(note.size()));
    bytes.replace(at, note.size(), note);
    put(at, sizeof kVelkNoteOwner, 4);
    put(at + 4, n.desc.size(), 4);
    put(at + 8, n.type, 4);
    note_at.push_back(at);
    note_size.push_back(note.size());
    at += note.size();
  }
  const size_t sections_at = (at + 7) & ~size_t{7};
  put(0x28, sections_at, 8);       // e_shoff
  put(0x3a, 64, 2);                // e_shentsize
  put(0x3c, 2 + notes.size(), 2);  // e_shnum: none, the names, the notes
  put(0x3e, 1, 2);                 // e_shstrndx
  bytes.replace(64, names.size(), names);
  const auto section = [&](size_t index, uint32_t name, uint32_t type, size_t offset, size_t length) {
    const size_t entry = sections_at + 64 * index;
    bytes.replace(entry, 64, std::string(64, '\0'));
    put(entry, name, 4);
    put(entry + 4, type, 4);
    put(entry + 0x18, offset, 8);
    put(entry + 0x20, length, 8);
  };
  section(0, 0, 0, 0, 0);
  section(1, 1, 3, 64, names.size());  // SHT_STRTAB
  for (size_t i = 0; i < notes.size(); ++i)
    section(2 + i, static_cast<uint32_t>(name_at[i]), 7, note_at[i], note_size[i]);  // SHT_NOTE
  return bytes;
}

// elf_payload with a note section that names `version` as a launcher executable does.
inline std::string elf_payload_with_version(size_t size, const std::string& version, unsigned seed = 1) {
  return elf_payload_with_notes(size, {{kVersionNoteSection, kVersionNoteType, version + '\0'}}, seed);
}

// What a launcher executable of `kind` carries: its version, its kind of build, the key set it
// trusts and the hosts it takes an update from.
inline std::string launcher_payload(size_t size, const std::string& version, const std::string& kind,
                                    const std::string& trusted_keys, unsigned seed = 1,
                                    const std::vector<std::string>& update_hosts = {kApiHost, kSiteHost}) {
  return elf_payload_with_notes(
      size,
      {{kVersionNoteSection, kVersionNoteType, version + '\0'},
       {kBuildKindNoteSection, kBuildKindNoteType, kind + '\0'},
       {kTrustedKeysNoteSection, kTrustedKeysNoteType, trusted_keys},
       {kUpdateHostsNoteSection, kUpdateHostsNoteType, join_update_hosts(update_hosts)}},
      seed);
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

// Passes every event on and runs `hook` after the one named `name`, on the emitting thread.
class HookedEvents : public EventSink {
 public:
  HookedEvents(EventSink& next, std::string name, std::function<void()> hook)
      : next_(next), name_(std::move(name)), hook_(std::move(hook)) {}
  void emit(std::string_view event, const EventPayload& payload) override {
    next_.emit(event, payload);
    if (event == name_) hook_();
  }

 private:
  EventSink& next_;
  std::string name_;
  std::function<void()> hook_;
};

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
  std::vector<std::string> started_bytes;         // what the started descriptor held

  UpdateFixture() {
    app.events = &events;
    app.http_options.ca_file = server.ca_file();
    app.http_options.resolve = {server.resolve_entry(kApiHost), server.resolve_entry(kSiteHost),
                                server.resolve_entry(kOtherHost)};
    app.request_exit = [this](int code) { exit_codes.push_back(code); };
    runtime.settings = test_settings(server);
    runtime.running_executable = [this]() -> Result<std::string> { return dir / "install/velk-launcher"; };
    runtime.local_data_folder = [this]() -> Expected<std::string, std::string> { return dir / "local"; };
    runtime.start_process = [this](int program, const std::string& name,
                                   const std::vector<std::string>& args) -> Status {
      std::vector<std::string> call = {name};
      call.insert(call.end(), args.begin(), args.end());
      started.push_back(call);
      started_bytes.push_back(read_descriptor(program));
      return {};
    };
    std::filesystem::create_directories(dir / "install");
    write_launcher(dir / "install/velk-launcher");
  }

  std::string updates_folder() const { return dir / "local/updates"; }

  static std::string read_descriptor(int fd) {
    std::string bytes;
    char buffer[64 * 1024];
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
};

}  // namespace velk::testing
