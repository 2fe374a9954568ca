/*
 * Builds a table of served files keyed by URL that copies the game's official catalog layout,
 * using a few built-in asset texts and the jar bytes from the input. build_game_catalog writes the
 * asset objects and their index first, then one metadata document per version, each naming the
 * same client jar and two libraries, then the version list that points at those documents, and
 * last the Fabric profile. Asset, index, client jar and metadata URLs embed the SHA-1 of the bytes
 * they serve, so a metadata document's URL follows from its own serialized text. The helpers add
 * entries to the shared table and return JSON or text for the caller to place.
 */
#include "game_catalog.h"

#include <nlohmann/json.hpp>

#include "digests.h"
#include "minecraft/libraries.h"

namespace velk::demo {
namespace {

using Json = nlohmann::ordered_json;

// Every time field in the list, the metadata and the Fabric profile gets this one fixed value, so
// repeated builds give identical bytes and hashes.
constexpr char kReleaseTime[] = "2026-11-20T10:00:00+00:00";

std::string https(const std::string& host, const std::string& path) {
  return "https://" + host + path;
}

// The download entry the official formats use: SHA-1 of the served bytes, their length, and where
// to fetch them.
Json download_of(const std::string& url, const std::string& bytes) {
  return {{"sha1", sha1_hex(bytes)}, {"size", bytes.size()}, {"url", url}};
}

// A library with an artifact on the game library host; its file is mirrored too.
Json library_with_artifact(const std::string& name, const std::string& bytes, const GameServices& services,
                           FileTable& files) {
  // The jar is registered at its maven path on the library host, and the returned artifact carries
  // that same path, so the path matches the URL the jar is served at.
  const std::string path = maven_path(name);
  const std::string url = https(services.library_host, "/" + path);
  files[url] = served_file(bytes, "application/java-archive");
  Json artifact = download_of(url, bytes);
  artifact["path"] = path;
  return {{"downloads", {{"artifact", artifact}}}, {"name", name}};
}

// A natives library for Linux: a jar of its own, and a classifier download that the launcher
// unpacks.
Json natives_library(const std::string& name, const std::string& java_bytes, const std::string& bytes,
                     const GameServices& services, FileTable& files) {
  Json library = library_with_artifact(name, java_bytes, services, files);
  // The classifier is appended to the coordinate, as in
  // org.velk.demo:demo-natives:1.0:natives-linux, and that longer coordinate is mapped to a path
  // and URL of its own beside the plain jar.
  const std::string classifier = "natives-linux";
  const std::string path = maven_path(name + ":" + classifier);
  const std::string url = https(services.library_host, "/" + path);
  files[url] = served_file(bytes, "application/java-archive");
  Json download = download_of(url, bytes);
  download["path"] = path;
  library["downloads"]["classifiers"] = {{classifier, download}};
  library["natives"] = {{"linux", classifier}};
  // The single rule allows this library only where the OS name is linux.
  library["rules"] = Json::array({{{"action", "allow"}, {"os", {{"name", "linux"}}}}});
  return library;
}

// The serialized index, its URL and the summed size of its objects; version metadata copies all
// three into its assetIndex entry.
struct AssetIndexFile {
  std::string url;
  std::string bytes;
  uint64_t total_size = 0;
};

// Each object is served under its own SHA-1, and the index lists it by its logical name with that
// hash and its size.
AssetIndexFile build_assets(const GameServices& services, FileTable& files) {
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"minecraft/lang/ru_ru.json", R"({"velk.demo.greeting":"Добро пожаловать на демо-сервер"})"},
      {"minecraft/lang/en_us.json", R"({"velk.demo.greeting":"Welcome to the demo server"})"},
      {"velk/demo/readme.txt", "Asset objects of the VELK demo services.\n"},
      {"velk/demo/credits.txt", "Made for the launcher's demonstration; no game data.\n"},
  };
  Json index = {{"objects", Json::object()}};
  uint64_t total = 0;
  for (const auto& [name, bytes] : objects) {
    const std::string hash = sha1_hex(bytes);
    index["objects"][name] = {{"hash", hash}, {"size", bytes.size()}};
    // Objects are served at /<first two hex digits>/<full hash>, so a hash beginning "ab" is
    // served at /ab/ab… on the asset host.
    files[https(services.asset_host, "/" + hash.substr(0, 2) + "/" + hash)] = served_file(bytes);
    total += bytes.size();
  }
  AssetIndexFile file;
  file.bytes = index.dump();
  // The index URL embeds the SHA-1 of its dumped text, so a change to any object changes the index
  // hash and its URL.
  file.url = https(services.metadata_host,
                   "/v1/packages/" + sha1_hex(file.bytes) + "/" + kDemoAssetIndexId + ".json");
  // totalSize counts only the objects' bytes and leaves out the index itself.
  file.total_size = total;
  files[file.url] = served_json(file.bytes);
  return file;
}

// The ${…} placeholders stay as written for the launcher to fill in; the list is the fixed option
// pairs, then one rule-guarded pair, then the steps.
Json game_arguments(const std::vector<std::string>& steps) {
  Json game = {"--username",    "${auth_player_name}",  "--version",   "${version_name}",
               "--gameDir",     "${game_directory}",    "--assetsDir", "${assets_root}",
               "--assetIndex",  "${assets_index_name}", "--uuid",      "${auth_uuid}",
               "--accessToken", "${auth_access_token}", "--userType",  "${user_type}",
               "--versionType", "${version_type}"};
  // The width and height pair is an object entry with a rule, so it applies only when the
  // custom-resolution feature is on.
  game.push_back(
      {{"rules", Json::array({{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}})},
       {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}});
  // Steps go last as bare strings, after every standard option.
  for (const std::string& step : steps) game.push_back(step);
  return game;
}

// Registers the client jar and both libraries, then returns this version's metadata text; the
// caller hashes that exact text for its URL, so the text must not change after it is dumped.
std::string version_metadata(const DemoGameVersion& version, const GameCatalogInput& input,
                             const AssetIndexFile& assets, const GameServices& services, FileTable& files) {
  // Every version produces the same client URL and bytes, so later versions assign an identical
  // entry over the same key.
  const std::string client_url =
      https(services.data_host, "/v1/objects/" + sha1_hex(input.client_jar) + "/client.jar");
  files[client_url] = served_file(input.client_jar, "application/java-archive");
  Json libraries = Json::array({
      library_with_artifact("org.velk.demo:demo-support:1.0", input.support_jar, services, files),
      natives_library("org.velk.demo:demo-natives:1.0", input.natives_java_jar, input.natives_jar, services,
                      files),
  });
  // ordered_json keeps keys in the order written here, so the dumped text, and with it the
  // metadata SHA-1, is the same from run to run.
  Json metadata = {
      {"arguments",
       {{"game", game_arguments(version.steps)},
        {"jvm",
         {"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
          "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"}}}},
      {"assetIndex",
       {{"id", kDemoAssetIndexId},
        {"sha1", sha1_hex(assets.bytes)},
        {"size", assets.bytes.size()},
        {"totalSize", assets.total_size},
        {"url", assets.url}}},
      {"assets", kDemoAssetIndexId},
      {"complianceLevel", 1},
      {"downloads", {{"client", download_of(client_url, input.client_jar)}}},
      {"id", version.id},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", libraries},
      {"mainClass", "TestGame"},
      {"minimumLauncherVersion", 21},
      {"releaseTime", kReleaseTime},
      {"time", kReleaseTime},
      {"type", "release"},
  };
  return metadata.dump();
}

// The profile inherits from fabric_game_version and adds the intermediary and loader jars, each
// served from the Fabric maven host at its maven path.
void add_fabric_profile(const GameCatalogInput& input, const GameServices& services, FileTable& files) {
  const std::string maven = "https://" + services.fabric_maven_host + "/";
  Json libraries = Json::array();
  // Pointers into `input` avoid copying the jar bytes; they stay valid because `input` is a
  // reference parameter that outlives the loop.
  const std::vector<std::pair<std::string, const std::string*>> jars = {
      {"net.fabricmc:intermediary:" + input.fabric_game_version, &input.intermediary_jar},
      {"net.fabricmc:fabric-loader:" + input.fabric_loader_version, &input.loader_jar},
  };
  for (const auto& [name, bytes] : jars) {
    files[library_url(maven, maven_path(name))] = served_file(*bytes, "application/java-archive");
    // These entries give the maven base, a checksum and a size instead of a downloads object with
    // a full URL.
    libraries.push_back(
        {{"name", name}, {"url", maven}, {"sha1", sha1_hex(*bytes)}, {"size", bytes->size()}});
  }
  const Json profile = {
      {"id", "fabric-loader-" + input.fabric_loader_version + "-" + input.fabric_game_version},
      {"inheritsFrom", input.fabric_game_version},
      {"releaseTime", kReleaseTime},
      {"time", kReleaseTime},
      {"type", "release"},
      // The demo's loader jar has no code: the test game itself stands in for the loader.
      {"mainClass", "TestGame"},
      {"arguments", {{"game", Json::array()}, {"jvm", Json::array()}}},
      {"libraries", libraries},
  };
  // The profile is served at the URL that fabric_profile_url derives from the game and loader
  // versions.
  files[fabric_profile_url(services, input.fabric_game_version, input.fabric_loader_version)] =
      served_json(profile.dump());
}

}  // namespace

FileTable build_game_catalog(const GameCatalogInput& input, const GameServices& services) {
  FileTable files;
  // Built before any version, because every version's metadata quotes this one index's hash, size
  // and URL.
  const AssetIndexFile assets = build_assets(services, files);
  // Needs at least one version: the first one is named as both the latest release and the latest
  // snapshot.
  Json list = {{"latest", {{"release", input.versions.front().id}, {"snapshot", input.versions.front().id}}},
               {"versions", Json::array()}};
  for (const DemoGameVersion& version : input.versions) {
    const std::string metadata = version_metadata(version, input, assets, services, files);
    // The list repeats each version's metadata SHA-1, the same hash its URL carries.
    const std::string sha1 = sha1_hex(metadata);
    const std::string url =
        https(services.metadata_host, "/v1/packages/" + sha1 + "/" + version.id + ".json");
    files[url] = served_json(metadata);
    list["versions"].push_back({{"id", version.id},
                                {"type", "release"},
                                {"url", url},
                                {"time", kReleaseTime},
                                {"releaseTime", kReleaseTime},
                                {"sha1", sha1},
                                {"complianceLevel", 1}});
  }
  // Written after the loop, once every version's entry is in the list.
  files[version_list_url(services)] = served_json(list.dump());
  add_fabric_profile(input, services, files);
  return files;
}

// Each step is "kind:argument" text; the "\\n" in the source puts a backslash and an n into the
// step, not a newline character.
std::vector<std::string> demo_game_steps(const std::string& title, int seconds, int exit_code) {
  std::vector<std::string> steps = {
      "out:[VELK demo] " + title + ": клиент запущен, игрок ${auth_player_name}\\n",
      "out:[VELK demo] " + title + ": the client has started, player ${auth_player_name}\\n",
      "err:[VELK demo] Предупреждение: это тестовая игра, а не настоящий клиент\\n",
      "err:[VELK demo] Warning: this is the test game, not a real client\\n",
      "out:[VELK demo] Мир загружается, подождите " + std::to_string(seconds) + " с…\\n",
      "sleep:" + std::to_string(seconds * 1000),
      "out:[VELK demo] Игра окончена. Спасибо за игру!\\n",
      "out:[VELK demo] Game over. Thanks for playing!\\n",
  };
  // A non-zero exit code adds one more error line, and the exit step is always the last one.
  if (exit_code != 0) steps.push_back("err:[VELK demo] Клиент аварийно завершился (демонстрация)\\n");
  steps.push_back("exit:" + std::to_string(exit_code));
  return steps;
}

}  // namespace velk::demo
