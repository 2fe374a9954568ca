/*
 * Builds the demo's two profiles from the build's content files, a packed Java runtime and a
 * signer. Each manifest starts from one shared base and gets its own file list. Describing a file
 * also registers its bytes in the served-file table under /files/<profile>/<path>, so the
 * manifests and the table are filled together. Both manifests are then read back, serialized
 * canonically and signed into envelopes, and a list of summaries is added. demo_server_status
 * answers status queries separately and keeps no state.
 */
#include "profiles.h"

#include <chrono>
#include <ctime>

#include "digests.h"
#include "manifest_trust/canonical_json.h"
#include "manifest_trust/manifest.h"

namespace velk::demo {
namespace {

using Json = nlohmann::json;

// One id names both the single download in java_config and the download that each manifest selects
// through downloadId.
constexpr char kJavaId[] = "velk-demo-jdk-17";
constexpr char kJavaPath[] = "/files/java/runtime-17.tar.gz";

// Registers our file `name` at /files/<profile>/<path> and describes it for the manifest.
Json manifest_file(const ProfilesInput& input, DemoProfiles& out, const std::string& profile,
                   const std::string& name, const std::string& path, const std::string& type,
                   const std::string& policy) {
  // map::at throws std::out_of_range when the content holds no file named `name`.
  const std::string& bytes = input.content->at(name);
  // For example, profile "zorvek-classic" with path "config/velk-demo/rules.txt" gives
  // "/files/zorvek-classic/config/velk-demo/rules.txt". That string is the table key, and with
  // `origin` in front it becomes the manifest's url.
  const std::string url_path = "/files/" + profile + "/" + path;
  out.files[url_path] = served_file(bytes);
  // size and sha256 are computed from the same bytes registered above, so a client's check matches
  // what is served.
  return {
      {"path", path}, {"size", bytes.size()}, {"sha256", sha256_hex(bytes)}, {"url", input.origin + url_path},
      {"type", type}, {"policy", policy}};
}

Json java_config(const ProfilesInput& input) {
  // Size and digest come from the packed archive, but its bytes are served at kJavaPath only once
  // build_demo_profiles registers them.
  return {{"majorVersion", 17},
          {"distribution", "openjdk"},
          {"downloadId", kJavaId},
          {"downloads",
           {{{"id", kJavaId},
             {"platform", {{"os", "linux"}, {"arch", "x86_64"}}},
             {"url", input.origin + kJavaPath},
             {"sha256", input.java->sha256},
             {"size", input.java->file.size()},
             {"archive", "tar.gz"},
             {"executablePath", "bin/java"},
             {"vendor", "Debian"},
             {"releaseName", input.java->release_name}}}}};
}

Json base_manifest(const ProfilesInput& input, const std::string& id, const std::string& game_version,
                   Json loader, bool verify_while_running) {
  // Holds the fields every profile shares. Callers replace files and protectedDirectories, which
  // start empty here. verify_while_running is false for the vanilla profile and true for the
  // loader profile.
  return {
      {"schemaVersion", 1},
      {"profileId", id},
      {"profileVersion", "2026.12.1"},
      {"publishedAt", "2026-12-01T12:00:00Z"},
      {"channel", "demo"},
      {"minecraftVersion", game_version},
      {"loader", std::move(loader)},
      {"java", java_config(input)},
      {"server", {{"host", "127.0.0.1"}, {"port", 25565}, {"proxyRequired", false}}},
      {"memory", {{"minimumMb", 512}, {"recommendedMb", 1024}, {"maximumMb", 2048}}},
      {"files", Json::array()},
      {"allowedExtraFiles", {"options.txt", "servers.dat"}},
      {"protectedDirectories", Json::array()},
      {"jvmArguments", {"-Dvelk.demo=true"}},
      {"gameArguments", Json::array()},
      {"compatibility", {{{"os", "linux"}, {"arch", "x86_64"}}}},
      {"updatePolicy",
       {{"quarantineUnknown", true}, {"verifyWhileRunning", verify_while_running}, {"forceUpdate", false}}}};
}

Json vanilla_manifest(const ProfilesInput& input, DemoProfiles& out) {
  const std::string id = kVanillaProfileId;
  Json manifest = base_manifest(input, id, kVanillaGameVersion,
                                {{"type", "vanilla"}, {"version", kVanillaGameVersion}}, false);
  // The display fields are added to the returned Json after manifest_file has registered the
  // bytes, so they change the manifest entry only.
  Json pack = manifest_file(input, out, id, "velk-demo-pack.zip", "resourcepacks/velk-demo-pack.zip",
                            "resource_pack", "optional");
  pack["defaultEnabled"] = false;
  pack["displayName"] = "Демо-текстуры";
  pack["version"] = "1.0";
  pack["description"] = "Небольшой набор текстур для проверки дополнений.";
  // The same content file is served a second time under the other profile's path by
  // fabric_manifest.
  manifest["files"] = {
      pack,
      manifest_file(input, out, id, "rules.txt", "config/velk-demo/rules.txt", "config", "managed"),
  };
  manifest["protectedDirectories"] = {"config/velk-demo"};
  return manifest;
}

Json fabric_manifest(const ProfilesInput& input, DemoProfiles& out) {
  const std::string id = kFabricProfileId;
  Json manifest = base_manifest(input, id, kFabricGameVersion,
                                {{"type", "fabric"}, {"version", kFabricLoaderVersion}}, true);
  Json minimap =
      manifest_file(input, out, id, "velk-demo-minimap.jar", "mods/velk-demo-minimap.jar", "mod", "optional");
  minimap["defaultEnabled"] = true;
  minimap["displayName"] = "Демо-миникарта";
  minimap["version"] = "0.3.0";
  minimap["description"] = "Необязательный мод: его можно выключить в настройках.";
  Json pack = manifest_file(input, out, id, "velk-demo-pack.zip", "resourcepacks/velk-demo-pack.zip",
                            "resource_pack", "optional");
  pack["defaultEnabled"] = false;
  pack["displayName"] = "Демо-текстуры";
  pack["version"] = "1.0";
  Json editable = manifest_file(input, out, id, "velk-demo-minimap.toml", "config/velk-demo-minimap.toml",
                                "config", "preserve");
  editable["userEditable"] = true;
  Json locked = manifest_file(input, out, id, "velk-demo-server.json", "config/velk-demo-server.json",
                              "config", "managed");
  locked["userEditable"] = false;
  // The manifest lists its files in the order of this array.
  manifest["files"] = {
      manifest_file(input, out, id, "velk-demo-core.jar", "mods/velk-demo-core.jar", "mod", "managed"),
      minimap,
      pack,
      editable,
      locked,
  };
  manifest["protectedDirectories"] = {"mods"};
  return manifest;
}

Expected<Json, std::string> signed_envelope(const Json& manifest, const Signer& signer) {
  // The manifest is parsed back with the manifest reader first, so a manifest the reader refuses
  // is reported instead of signed. The message takes profileId from the Json, or "" when it is
  // absent.
  auto read = read_profile_manifest_value(manifest);
  if (!read) return unexpected("demo manifest " + manifest.value("profileId", "") + ": " + read.error());
  return Json{{"manifest", manifest},
              {"signature", signer.sign_base64(serialize_profile_manifest(*read))},
              {"algorithm", "Ed25519"},
              {"keyId", signer.key_id()}};
}

Json summary(const ProfilesInput& input, const std::string& id, const std::string& name, int priority,
             const std::string& version, const std::string& description) {
  // Every social link points back at this server, at /community/<id>/ followed by the network's
  // key.
  const std::string links = input.origin + "/community/" + id + "/";
  return {{"id", id},
          {"displayName", name},
          {"priority", priority},
          {"minecraftVersion", version},
          {"description", description},
          {"socialLinks",
           {{"telegram", links + "telegram"}, {"discord", links + "discord"}, {"vk", links + "vk"}}}};
}

}  // namespace

Expected<DemoProfiles, std::string> build_demo_profiles(const ProfilesInput& input) {
  DemoProfiles out;
  // The runtime archive is registered first, and the two manifest builders add their profile files
  // to the same table.
  out.files[kJavaPath] = input.java->file;
  // Both manifests are built before any signing because the builders fill `out.files` as a side
  // effect. If signing then fails, the whole `out` is dropped.
  const std::pair<std::string, Json> manifests[] = {
      {kVanillaProfileId, vanilla_manifest(input, out)},
      {kFabricProfileId, fabric_manifest(input, out)},
  };
  for (const auto& [id, manifest] : manifests) {
    auto envelope = signed_envelope(manifest, *input.signer);
    if (!envelope) return unexpected(envelope.error());
    out.manifests[id] = std::move(*envelope);
  }
  // The list puts the loader profile (priority 20) before the classic one (priority 10).
  out.list = {{"profiles",
               {summary(input, kFabricProfileId, "Zorvek Fabric", 20, kFabricGameVersion,
                        "Сервер с модами на Fabric: миникарта, свои текстуры и настройки."),
                summary(input, kVanillaProfileId, "Zorvek Classic", 10, kVanillaGameVersion,
                        "Классическое выживание без модов. Клиент демонстрирует аварийное завершение.")}}};
  return out;
}

Json demo_server_status(const std::string& profile_id) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r writes into the local `utc`, so concurrent status calls do not share a result buffer.
  gmtime_r(&now, &utc);
  char checked_at[32];
  // The format produces 20 characters, such as "YYYY-MM-DDTHH:MM:SSZ", which fit in 32 with the
  // terminator.
  std::strftime(checked_at, sizeof checked_at, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // A small, changing crowd, so a refreshed status looks alive.
  const int players = profile_id == kFabricProfileId ? 37 + static_cast<int>(now / 60 % 9) : 12;
  return {{"online", true}, {"players", players}, {"capacity", 100}, {"checkedAt", checked_at}};
}

}  // namespace velk::demo
