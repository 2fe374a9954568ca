#include "manifest_trust/manifest.h"

#include "json/arguments.h"
#include "json/reader.h"

namespace velk {

namespace {

using nlohmann::json;

// The layouts list the members in declaration order, which is also the array form's order.

const JsonRecordLayout<Loader>& loader_layout() {
  static const JsonRecordLayout<Loader> layout{"Loader",
                                               {
                                                   json_field("type", &Loader::type, read_json_text),
                                                   json_field("version", &Loader::version, read_json_text),
                                               }};
  return layout;
}

const JsonRecordLayout<JavaDownload>& java_download_layout() {
  static const JsonRecordLayout<JavaDownload> layout{
      "JavaDownload",
      {
          json_field("id", &JavaDownload::id, read_json_text),
          json_field("platform", &JavaDownload::platform, read_platform_value),
          json_field("url", &JavaDownload::url, read_json_text),
          json_field("sha256", &JavaDownload::sha256, read_json_text),
          json_field("size", &JavaDownload::size, read_json_u64),
          json_field("archive", &JavaDownload::archive, read_json_text),
          json_field("executablePath", &JavaDownload::executablePath, read_json_text),
          json_field("vendor", &JavaDownload::vendor, read_json_text),
          json_field("releaseName", &JavaDownload::releaseName, read_json_text),
      }};
  return layout;
}

JsonRead<JavaDownload> read_java_download(const json& value) {
  return read_json_record(value, java_download_layout());
}

const JsonRecordLayout<JavaConfig>& java_config_layout() {
  static const JsonRecordLayout<JavaConfig> layout{
      "JavaConfig",
      {
          json_field("majorVersion", &JavaConfig::majorVersion, read_json_u32),
          json_field("distribution", &JavaConfig::distribution, read_json_text),
          json_field("downloadId", &JavaConfig::downloadId, read_json_text),
          json_field("downloads", &JavaConfig::downloads, json_list_of(read_java_download)),
      }};
  return layout;
}

const JsonRecordLayout<Server>& server_layout() {
  static const JsonRecordLayout<Server> layout{
      "Server",
      {
          json_field("host", &Server::host, read_json_text),
          json_field("port", &Server::port, read_json_u16),
          json_field("proxyRequired", &Server::proxyRequired, read_json_bool),
      }};
  return layout;
}

const JsonRecordLayout<Memory>& memory_layout() {
  static const JsonRecordLayout<Memory> layout{
      "Memory",
      {
          json_field("minimumMb", &Memory::minimumMb, read_json_u32),
          json_field("recommendedMb", &Memory::recommendedMb, read_json_u32),
          json_field("maximumMb", &Memory::maximumMb, read_json_u32),
      }};
  return layout;
}

const JsonRecordLayout<UpdatePolicy>& update_policy_layout() {
  static const JsonRecordLayout<UpdatePolicy> layout{
      "UpdatePolicy",
      {
          json_field("quarantineUnknown", &UpdatePolicy::quarantineUnknown, read_json_bool),
          json_field("verifyWhileRunning", &UpdatePolicy::verifyWhileRunning, read_json_bool),
          json_field("forceUpdate", &UpdatePolicy::forceUpdate, read_json_bool),
      }};
  return layout;
}

const JsonRecordLayout<ManifestFile>& manifest_file_layout() {
  static const JsonRecordLayout<ManifestFile> layout{
      "ManifestFile",
      {
          json_field("path", &ManifestFile::path, read_json_text),
          json_field("size", &ManifestFile::size, read_json_u64),
          json_field("sha256", &ManifestFile::sha256, read_json_text),
          json_field("url", &ManifestFile::url, read_json_text),
          json_field("type", &ManifestFile::type, read_json_text),
          json_field("policy", &ManifestFile::policy, read_json_text),
          json_optional_field("defaultEnabled", &ManifestFile::defaultEnabled, read_json_bool),
          json_optional_field("displayName", &ManifestFile::displayName, read_json_text),
          json_optional_field("version", &ManifestFile::version, read_json_text),
          json_optional_field("description", &ManifestFile::description, read_json_text),
          json_optional_field("iconUrl", &ManifestFile::iconUrl, read_json_text),
          json_optional_field("userEditable", &ManifestFile::userEditable, read_json_bool),
          json_optional_field("platforms", &ManifestFile::platforms, json_list_of(read_platform_value)),
      }};
  return layout;
}

JsonRead<ManifestFile> read_manifest_file(const json& value) {
  return read_json_record(value, manifest_file_layout());
}

const JsonRecordLayout<ProfileManifest>& profile_manifest_layout() {
  using M = ProfileManifest;
  static const JsonRecordLayout<M> layout{
      "ProfileManifest",
      {
          json_field("schemaVersion", &M::schemaVersion, read_json_u32),
          json_field("profileId", &M::profileId, read_json_text),
          json_field("profileVersion", &M::profileVersion, read_json_text),
          json_field("publishedAt", &M::publishedAt, read_json_text),
          json_field("channel", &M::channel, read_json_text),
          json_field("minecraftVersion", &M::minecraftVersion, read_json_text),
          json_field("loader", &M::loader,
                     [](const json& v) { return read_json_record(v, loader_layout()); }),
          json_field("java", &M::java,
                     [](const json& v) { return read_json_record(v, java_config_layout()); }),
          json_field("server", &M::server,
                     [](const json& v) { return read_json_record(v, server_layout()); }),
          json_field("memory", &M::memory,
                     [](const json& v) { return read_json_record(v, memory_layout()); }),
          json_field("files", &M::files, json_list_of(read_manifest_file)),
          json_list_field_or_empty("allowedExtraFiles", &M::allowedExtraFiles, read_json_text),
          json_list_field_or_empty("protectedDirectories", &M::protectedDirectories, read_json_text),
          json_list_field_or_empty("jvmArguments", &M::jvmArguments, read_json_text),
          json_list_field_or_empty("gameArguments", &M::gameArguments, read_json_text),
          json_field("compatibility", &M::compatibility, json_list_of(read_platform_value)),
          json_field("updatePolicy", &M::updatePolicy,
                     [](const json& v) { return read_json_record(v, update_policy_layout()); }),
      }};
  return layout;
}

const JsonRecordLayout<SignedManifest>& signed_manifest_layout() {
  static const JsonRecordLayout<SignedManifest> layout{
      "SignedManifest",
      {
          json_field("manifest", &SignedManifest::manifest, read_profile_manifest_value),
          json_field("signature", &SignedManifest::signature, read_json_text),
          json_field("algorithm", &SignedManifest::algorithm, read_json_text),
          json_field("keyId", &SignedManifest::keyId, read_json_text),
      }};
  return layout;
}

}  // namespace

Expected<Platform, std::string> read_platform_value(const nlohmann::json& value) {
  static const JsonRecordLayout<Platform> layout{"Platform",
                                                 {
                                                     json_field("os", &Platform::os, read_json_text),
                                                     json_field("arch", &Platform::arch, read_json_text),
                                                 }};
  return read_json_record(value, layout);
}

Expected<ProfileManifest, std::string> read_profile_manifest_value(const nlohmann::json& value) {
  return read_json_record(value, profile_manifest_layout());
}

Expected<SignedManifest, std::string> read_signed_manifest_value(const nlohmann::json& value) {
  return read_json_record(value, signed_manifest_layout());
}

Expected<SignedManifest, std::string> read_signed_manifest(std::string_view command_name,
                                                           const nlohmann::json& arguments) {
  return read_command_argument(command_name, arguments, "envelope", read_signed_manifest_value);
}

}  // namespace velk
