/*
 * Assembles everything the demo serves from the content folder. It reads every regular file there,
 * checks that a fixed set of names is present, and then builds the mirrored game catalog, the
 * signed profiles and manifests, and the update records. Profile files and update executables are
 * merged into one FileTable keyed by URL path. Any failure returns only the error text, never a
 * partly built DemoContent.
 */
#include "demo_content.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_catalog.h"
#include "minecraft/game_services.h"
#include "profiles.h"
#include "update_publication.h"

namespace velk::demo {
namespace {

namespace fs = std::filesystem;

Expected<std::string, std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected("cannot read " + path.string());
  std::ostringstream bytes;
  // Streams the whole file buffer, so the bytes come back unchanged whatever their content.
  bytes << in.rdbuf();
  return bytes.str();
}

Expected<ContentFiles, std::string> read_content(const std::string& dir) {
  ContentFiles files;
  std::error_code error;
  // The error_code overload reports an unlistable folder through `error` instead of throwing; the
  // listing is not recursive.
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (!entry.is_regular_file()) continue;
    auto bytes = read_bytes(entry.path());
    if (!bytes) return unexpected(bytes.error());
    // Keyed by bare file name, which is what the required-name check and the at() lookups below
    // use.
    files[entry.path().filename().string()] = std::move(*bytes);
  }
  if (error) return unexpected("cannot list " + dir + ": " + error.message());
  return files;
}

}  // namespace

Expected<DemoContent, std::string> build_demo_content(const ContentInput& input, const JavaArchive& java,
                                                      const Signer& signer) {
  auto content = read_content(input.content_dir);
  if (!content) return unexpected(content.error());
  // All required names are checked up front, so the at() lookups below only meet names that are
  // present.
  for (const char* name :
       {"client.jar", "demo-support.jar", "demo-natives.jar", "demo-natives-linux.jar", "fabric-loader.jar",
        "intermediary.jar", "velk-demo-core.jar", "velk-demo-minimap.jar", "velk-demo-pack.zip",
        "velk-demo-minimap.toml", "velk-demo-server.json", "rules.txt"})
    if (!content->count(name)) return unexpected(std::string("the content folder lacks ") + name);

  DemoContent out;
  GameCatalogInput catalog;
  // The vanilla game shows a crash (exit code 1); the Fabric one ends normally.
  catalog.versions = {
      {kVanillaGameVersion, demo_game_steps("Zorvek Classic", input.game_seconds, 1)},
      {kFabricGameVersion, demo_game_steps("Zorvek Fabric", input.game_seconds, 0)},
  };
  catalog.fabric_game_version = kFabricGameVersion;
  catalog.fabric_loader_version = kFabricLoaderVersion;
  catalog.client_jar = content->at("client.jar");
  catalog.support_jar = content->at("demo-support.jar");
  catalog.natives_java_jar = content->at("demo-natives.jar");
  catalog.natives_jar = content->at("demo-natives-linux.jar");
  catalog.loader_jar = content->at("fabric-loader.jar");
  catalog.intermediary_jar = content->at("intermediary.jar");
  out.mirrored = build_game_catalog(catalog, official_game_services());

  auto profiles = build_demo_profiles({input.origin, &*content, &java, &signer});
  if (!profiles) return unexpected(profiles.error());
  out.profiles = std::move(profiles->list);
  out.manifests = std::move(profiles->manifests);
  out.files = std::move(profiles->files);

  // The record for the running version itself: it is not marked newer and carries no executable of
  // its own.
  auto current = build_update_publication({input.origin, input.running_version, false, std::nullopt}, signer);
  if (!current) return unexpected(current.error());
  out.update_record = std::move(current->record);
  out.files[current->binary_path] = std::move(current->binary);
  // A newer record needs real executable bytes. The test shows 0.6.3 running and 0.6.4 offered.
  if (input.newer_update) {
    if (!input.update_binary) return unexpected(std::string("a newer update needs an executable"));
    auto binary = read_bytes(*input.update_binary);
    if (!binary) return unexpected(binary.error());
    auto newer =
        build_update_publication({input.origin, input.running_version, true, std::move(*binary)}, signer);
    if (!newer) return unexpected(newer.error());
    out.newer_update_record = std::move(newer->record);
    // The path is kept beside its file-table entry so the newer executable can be found by path
    // apart from the table.
    out.newer_binary_path = newer->binary_path;
    out.files[newer->binary_path] = std::move(newer->binary);
  }
  return out;
}

}  // namespace velk::demo
