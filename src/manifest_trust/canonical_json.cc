#include "manifest_trust/canonical_json.h"

#include <cassert>

#include "manifest_trust/canonical_json_writer.h"

namespace velk {

// ---- The writer ----

CanonicalJsonWriter::CanonicalJsonWriter() {
  output_.reserve(128);
}

std::string& CanonicalJsonWriter::target() {
  if (frames_.empty()) return output_;
  Frame& frame = frames_.back();
  return frame.keyDone ? frame.nextValue : frame.nextKey;
}

void CanonicalJsonWriter::begin_canonical_object() {
  write_raw("{");
  frames_.emplace_back();
}

void CanonicalJsonWriter::end_canonical_object() {
  assert(!frames_.empty());
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  std::string& out = target();
  bool first = true;
  for (const auto& [key, value] : frame.entries) {
    if (!first) out += ',';
    first = false;
    out += key;
    out += ':';
    out += value;
  }
  out += '}';
}

void CanonicalJsonWriter::write_canonical_string(std::string_view text) {
  std::string& out = target();
  out += '"';
  size_t run_start = 0;  // unescaped runs are copied in one piece
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (byte) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        if (byte >= 0x20) continue;
    }
    out.append(text, run_start, i - run_start);
    run_start = i + 1;
    if (escape != nullptr) {
      out += escape;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  out.append(text, run_start, text.size() - run_start);
  out += '"';
}

void CanonicalJsonWriter::write_canonical_u64(uint64_t value) {
  write_raw(std::to_string(value));
}

void CanonicalJsonWriter::write_canonical_bool(bool value) {
  write_raw(value ? "true" : "false");
}

void CanonicalJsonWriter::begin_canonical_key() {
  assert(!frames_.empty());
  frames_.back().keyDone = false;
}

void CanonicalJsonWriter::begin_canonical_value() {
  assert(!frames_.empty());
  frames_.back().keyDone = true;
}

void CanonicalJsonWriter::commit_canonical_entry() {
  assert(!frames_.empty());
  Frame& frame = frames_.back();
  frame.entries.insert_or_assign(std::move(frame.nextKey), std::move(frame.nextValue));
  frame.nextKey.clear();
  frame.nextValue.clear();
  frame.keyDone = false;
}

void CanonicalJsonWriter::write_canonical_str_entry(std::string_view key, std::string_view value) {
  begin_canonical_key();
  write_canonical_string(key);
  begin_canonical_value();
  write_canonical_string(value);
  commit_canonical_entry();
}

void CanonicalJsonWriter::write_canonical_u32_entry(std::string_view key, uint32_t value) {
  write_canonical_u64_entry(key, value);
}

void CanonicalJsonWriter::write_canonical_u64_entry(std::string_view key, uint64_t value) {
  begin_canonical_key();
  write_canonical_string(key);
  begin_canonical_value();
  write_canonical_u64(value);
  commit_canonical_entry();
}

void CanonicalJsonWriter::write_canonical_bool_entry(std::string_view key, bool value) {
  begin_canonical_key();
  write_canonical_string(key);
  begin_canonical_value();
  write_canonical_bool(value);
  commit_canonical_entry();
}

void CanonicalJsonWriter::write_canonical_opt_bool_entry(std::string_view key,
                                                         const std::optional<bool>& value) {
  if (value) write_canonical_bool_entry(key, *value);
}

void CanonicalJsonWriter::write_canonical_opt_str_entry(std::string_view key,
                                                        const std::optional<std::string>& value) {
  if (value) write_canonical_str_entry(key, *value);
}

void CanonicalJsonWriter::write_canonical_string_list(std::string_view key,
                                                      const std::vector<std::string>& values) {
  begin_canonical_key();
  write_canonical_string(key);
  begin_canonical_value();
  write_canonical_array(values,
                        [](CanonicalJsonWriter& w, const std::string& s) { w.write_canonical_string(s); });
  commit_canonical_entry();
}

// ---- The records ----

namespace {

// Starts a member whose value the caller writes, then commits.
void begin_canonical_member(CanonicalJsonWriter& w, std::string_view key) {
  w.begin_canonical_key();
  w.write_canonical_string(key);
  w.begin_canonical_value();
}

// A member whose value `write_value(w, value)` writes.
template <class T>
void write_canonical_record_entry(CanonicalJsonWriter& w, std::string_view key, const T& value,
                                  void (*write_value)(CanonicalJsonWriter&, const T&)) {
  begin_canonical_member(w, key);
  write_value(w, value);
  w.commit_canonical_entry();
}

void write_canonical_platform(CanonicalJsonWriter& w, const Platform& platform) {
  w.begin_canonical_object();
  w.write_canonical_str_entry("os", platform.os);
  w.write_canonical_str_entry("arch", platform.arch);
  w.close_canonical_struct();
}

void write_canonical_platform_list(CanonicalJsonWriter& w, const std::vector<Platform>& platforms) {
  w.write_canonical_array(platforms, write_canonical_platform);
}

void write_canonical_loader(CanonicalJsonWriter& w, const Loader& loader) {
  w.begin_canonical_object();
  w.write_canonical_str_entry("type", loader.type);
  w.write_canonical_str_entry("version", loader.version);
  w.close_canonical_struct();
}

void write_canonical_java_download(CanonicalJsonWriter& w, const JavaDownload& download) {
  w.begin_canonical_object();
  w.write_canonical_str_entry("id", download.id);
  write_canonical_record_entry(w, "platform", download.platform, write_canonical_platform);
  w.write_canonical_str_entry("url", download.url);
  w.write_canonical_str_entry("sha256", download.sha256);
  w.write_canonical_u64_entry("size", download.size);
  w.write_canonical_str_entry("archive", download.archive);
  w.write_canonical_str_entry("executablePath", download.executablePath);
  w.write_canonical_str_entry("vendor", download.vendor);
  w.write_canonical_str_entry("releaseName", download.releaseName);
  w.close_canonical_struct();
}

void write_canonical_java(CanonicalJsonWriter& w, const JavaConfig& java) {
  w.begin_canonical_object();
  w.write_canonical_u32_entry("majorVersion", java.majorVersion);
  w.write_canonical_str_entry("distribution", java.distribution);
  w.write_canonical_str_entry("downloadId", java.downloadId);
  begin_canonical_member(w, "downloads");
  w.write_canonical_array(java.downloads, write_canonical_java_download);
  w.commit_canonical_entry();
  w.close_canonical_struct();
}

void write_canonical_server(CanonicalJsonWriter& w, const Server& server) {
  w.begin_canonical_object();
  w.write_canonical_str_entry("host", server.host);
  w.write_canonical_u32_entry("port", server.port);
  w.write_canonical_bool_entry("proxyRequired", server.proxyRequired);
  w.close_canonical_struct();
}

void write_canonical_memory(CanonicalJsonWriter& w, const Memory& memory) {
  w.begin_canonical_object();
  w.write_canonical_u32_entry("minimumMb", memory.minimumMb);
  w.write_canonical_u32_entry("recommendedMb", memory.recommendedMb);
  w.write_canonical_u32_entry("maximumMb", memory.maximumMb);
  w.close_canonical_struct();
}

void write_canonical_file(CanonicalJsonWriter& w, const ManifestFile& file) {
  w.begin_canonical_object();
  w.write_canonical_str_entry("path", file.path);
  w.write_canonical_u64_entry("size", file.size);
  w.write_canonical_str_entry("sha256", file.sha256);
  w.write_canonical_str_entry("url", file.url);
  w.write_canonical_str_entry("type", file.type);
  w.write_canonical_str_entry("policy", file.policy);
  w.write_canonical_opt_bool_entry("defaultEnabled", file.defaultEnabled);
  w.write_canonical_opt_str_entry("displayName", file.displayName);
  w.write_canonical_opt_str_entry("version", file.version);
  w.write_canonical_opt_str_entry("description", file.description);
  w.write_canonical_opt_str_entry("iconUrl", file.iconUrl);
  w.write_canonical_opt_bool_entry("userEditable", file.userEditable);
  w.write_canonical_platforms_entry("platforms", file.platforms);
  w.close_canonical_struct();
}

void write_canonical_files(CanonicalJsonWriter& w, const std::vector<ManifestFile>& files) {
  w.write_canonical_array(files, write_canonical_file);
}

void write_canonical_compatibility(CanonicalJsonWriter& w, const std::vector<Platform>& compatibility) {
  write_canonical_platform_list(w, compatibility);
}

void write_canonical_update_policy(CanonicalJsonWriter& w, const UpdatePolicy& policy) {
  w.begin_canonical_object();
  w.write_canonical_bool_entry("quarantineUnknown", policy.quarantineUnknown);
  w.write_canonical_bool_entry("verifyWhileRunning", policy.verifyWhileRunning);
  w.write_canonical_bool_entry("forceUpdate", policy.forceUpdate);
  w.close_canonical_struct();
}

}  // namespace

void CanonicalJsonWriter::write_canonical_platforms_entry(
    std::string_view key, const std::optional<std::vector<Platform>>& platforms) {
  if (platforms) write_canonical_record_entry(*this, key, *platforms, write_canonical_platform_list);
}

std::string serialize_profile_manifest(const ProfileManifest& m) {
  CanonicalJsonWriter w;
  w.begin_canonical_object();
  w.write_canonical_u32_entry("schemaVersion", m.schemaVersion);
  w.write_canonical_str_entry("profileId", m.profileId);
  w.write_canonical_str_entry("profileVersion", m.profileVersion);
  w.write_canonical_str_entry("publishedAt", m.publishedAt);
  w.write_canonical_str_entry("channel", m.channel);
  w.write_canonical_str_entry("minecraftVersion", m.minecraftVersion);
  write_canonical_record_entry(w, "loader", m.loader, write_canonical_loader);
  write_canonical_record_entry(w, "java", m.java, write_canonical_java);
  write_canonical_record_entry(w, "server", m.server, write_canonical_server);
  write_canonical_record_entry(w, "memory", m.memory, write_canonical_memory);
  write_canonical_record_entry(w, "files", m.files, write_canonical_files);
  w.write_canonical_string_list("allowedExtraFiles", m.allowedExtraFiles);
  w.write_canonical_string_list("protectedDirectories", m.protectedDirectories);
  w.write_canonical_string_list("jvmArguments", m.jvmArguments);
  w.write_canonical_string_list("gameArguments", m.gameArguments);
  write_canonical_record_entry(w, "compatibility", m.compatibility, write_canonical_compatibility);
  write_canonical_record_entry(w, "updatePolicy", m.updatePolicy, write_canonical_update_policy);
  w.close_canonical_struct();
  return w.take_output();
}

std::string serialize_update_payload(std::string_view version, std::string_view notes, std::string_view url,
                                     std::string_view sha256, uint64_t size) {
  CanonicalJsonWriter w;
  w.begin_canonical_object();
  w.write_canonical_str_entry("version", version);
  w.write_canonical_str_entry("notes", notes);
  w.write_canonical_str_entry("url", url);
  w.write_canonical_str_entry("sha256", sha256);
  w.write_canonical_u64_entry("size", size);
  w.close_canonical_struct();
  return w.take_output();
}

}  // namespace velk
