// The libraries of a version and its loader: their paths in the library folder, where
// they come from, and which of them carry native files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.h"
#include "manifest_trust/error.h"
#include "minecraft/install_context.h"
#include "minecraft/version_metadata.h"

namespace velk {

// The relative path of a Maven coordinate "group:artifact:version[:classifier][@ext]":
// group folders (one per dotted part), artifact, version, then
// "artifact-version[-classifier].ext" (ext "jar" unless given). Parts after the fourth
// are ignored; fewer than three parts give "invalid/<text with ':' as '_'>.jar".
// The result is not checked: callers join it with join_metadata_path.
std::string maven_path(std::string_view coordinate);

// The URL of a library that has no downloads: `base` without its trailing "/"s, one
// "/", then `relative` with every "\" turned into "/".
std::string library_url(std::string_view base, std::string_view relative);

// The natives classifier of the library for this platform ("${arch}" becoming "64"),
// or none when its natives name no classifier for this platform.
std::optional<std::string> natives_classifier(const Library& library);

// The relative path of a natives jar that the metadata gives no path for: the library's
// coordinate with the classifier as its fourth part, so it never lands on the main jar.
std::string natives_fallback_path(const Library& library, const std::string& classifier);

struct LibrarySources {
  const http::Client* client = nullptr;
  const InstallContext* context = nullptr;
  std::string libraries_directory;  // where the library paths are joined
  std::string natives_directory;    // where the natives jars are unpacked
  std::string default_base;         // for libraries without downloads or url
};

// Brings every library whose rules allow it onto the disk in list order, appends its
// jar to `classpath` and unpacks its natives jar (when it has one) before the next
// library. The first failure ends the walk; what was installed before it stays.
Status install_libraries(const LibrarySources& sources, const std::vector<Library>& libraries,
                         std::vector<std::string>& classpath);

}  // namespace velk
