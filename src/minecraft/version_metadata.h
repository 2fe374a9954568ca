// The game's and the loaders' metadata documents, as the installation reads them.
// Optional members are none when the document leaves them out or gives null.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// One published game version of the version list.
struct VersionEntry {
  std::string id;   // the version's name, compared with the manifest's minecraftVersion
  std::string url;  // where its metadata lies
};

struct VersionList {
  std::vector<VersionEntry> versions;
};

// One downloadable file.
struct Download {
  std::string url;
  std::optional<std::string> sha1;  // 40 hex characters
  std::optional<std::string> path;  // relative path in the library folder
  std::optional<uint64_t> size;     // bytes
};

struct AssetIndex {
  std::string id;  // names the index file
  std::string url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
};

struct RuleOs {
  std::optional<std::string> name;
  std::optional<std::string> arch;
};

// When a library or an argument entry applies; only the action "allow" allows.
struct Rule {
  std::string action;
  std::optional<RuleOs> os;
  std::optional<std::map<std::string, bool>> features;
};

struct LibraryDownloads {
  std::optional<Download> artifact;                            // the library jar
  std::optional<std::map<std::string, Download>> classifiers;  // native files by classifier
};

struct Library {
  std::string name;                // Maven coordinate: group:artifact:version[:classifier][@extension]
  std::optional<std::string> url;  // repository base when there are no downloads
  std::optional<LibraryDownloads> downloads;
  std::optional<std::vector<Rule>> rules;
  std::optional<std::map<std::string, std::string>> natives;  // os name -> classifier
};

// Argument templates: each entry is a string, or an object with `rules` and
// `value`, kept as JSON until the argument list is built.
struct Arguments {
  std::vector<nlohmann::json> game;
  std::vector<nlohmann::json> jvm;
};

// The loader's argument templates, in the form of Arguments.
using NeoForgeArguments = Arguments;

struct VersionMetadata {
  std::string id;    // names the client jar and its folder
  std::string type;  // passed to the game
  std::string mainClass;
  std::map<std::string, Download> downloads;  // by role; "client" is the client jar
  AssetIndex assetIndex;
  std::string assets;  // the asset set's name
  std::vector<Library> libraries;
  Arguments arguments;
};

struct AssetObject {
  std::string hash;  // SHA-1 hex; names the object's file and folder
  uint64_t size = 0;
};

struct AssetObjects {
  std::map<std::string, AssetObject> objects;  // by asset name
};

struct FabricProfile {
  std::string mainClass;
  std::vector<Library> libraries;
};

// The profile that a NeoForge installer carries as its entry "version.json".
struct NeoForgeProfile {
  std::string mainClass;
  std::vector<Library> libraries;
  NeoForgeArguments arguments;
};

}  // namespace velk
