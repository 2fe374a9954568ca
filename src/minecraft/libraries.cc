#include "minecraft/libraries.h"

#include <utility>

#include "manifest_trust/platform.h"
#include "minecraft/game_paths.h"
#include "minecraft/natives.h"
#include "minecraft/rules.h"
#include "minecraft/verified_download.h"

namespace velk {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The coordinate and the extension of "coordinate[@extension]".
std::pair<std::string_view, std::string_view> split_extension(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {text, "jar"};
  return {text.substr(0, at), text.substr(at + 1)};
}

// Every segment of a library URL must stay one segment: a "?" or "#" from unsigned
// metadata would otherwise reshape the request.
Status check_url_segments(std::string_view relative) {
  for (std::string_view segment : split(relative, '/')) VELK_TRY(url_path_segment(segment));
  return {};
}

Status download_to(const LibrarySources& sources, const Download& download, const std::string& target,
                   const std::string& label) {
  return download_verified_file(*sources.client, download, target, *sources.context, label);
}

// The main jar of an allowed library; answers its target.
Result<std::string> install_main_jar(const LibrarySources& sources, const Library& library) {
  if (library.downloads && library.downloads->artifact) {
    const Download& artifact = *library.downloads->artifact;
    const std::string relative = artifact.path ? *artifact.path : maven_path(library.name);
    VELK_TRY_ASSIGN(target, join_metadata_path(sources.libraries_directory, relative));
    VELK_TRY(download_to(sources, artifact, target, artifact.path ? *artifact.path : library.name));
    return target;
  }
  const std::string relative = maven_path(library.name);
  VELK_TRY_ASSIGN(target, join_metadata_path(sources.libraries_directory, relative));
  VELK_TRY(check_url_segments(relative));
  Download download;
  download.url = library_url(library.url ? *library.url : sources.default_base, relative);
  VELK_TRY(download_to(sources, download, target, library.name));
  return target;
}

Status install_natives(const LibrarySources& sources, const Library& library) {
  const auto classifier = natives_classifier(library);
  if (!classifier || !library.downloads || !library.downloads->classifiers) return {};
  const auto found = library.downloads->classifiers->find(*classifier);
  if (found == library.downloads->classifiers->end()) return {};
  const Download& download = found->second;
  const std::string relative = download.path ? *download.path : natives_fallback_path(library, *classifier);
  VELK_TRY_ASSIGN(target, join_metadata_path(sources.libraries_directory, relative));
  VELK_TRY(download_to(sources, download, target, download.path ? *download.path : library.name));
  return unpack_natives(target, sources.natives_directory);
}

}  // namespace

std::string maven_path(std::string_view text) {
  const auto [coordinate, extension] = split_extension(text);
  const std::vector<std::string_view> parts = split(coordinate, ':');
  if (parts.size() < 3) return "invalid/" + replace_all(std::string(text), ":", "_") + ".jar";
  const std::string artifact(parts[1]);
  const std::string version(parts[2]);
  const std::string classifier = parts.size() > 3 ? "-" + std::string(parts[3]) : "";
  return replace_all(std::string(parts[0]), ".", "/") + "/" + artifact + "/" + version + "/" + artifact +
         "-" + version + classifier + "." + std::string(extension);
}

std::string library_url(std::string_view base, std::string_view relative) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/" + replace_all(std::string(relative), "\\", "/");
}

std::optional<std::string> natives_classifier(const Library& library) {
  if (!library.natives) return std::nullopt;
  const auto found = library.natives->find(current_platform().os);
  if (found == library.natives->end()) return std::nullopt;
  return replace_all(found->second, "${arch}", "64");
}

std::string natives_fallback_path(const Library& library, const std::string& classifier) {
  const auto [coordinate, extension] = split_extension(library.name);
  std::vector<std::string_view> parts = split(coordinate, ':');
  if (parts.size() > 3) parts.resize(3);
  std::string with_classifier;
  for (std::string_view part : parts) with_classifier += std::string(part) + ":";
  with_classifier += classifier;
  if (library.name.find('@') != std::string::npos) with_classifier += "@" + std::string(extension);
  return maven_path(with_classifier);
}

Status install_libraries(const LibrarySources& sources, const std::vector<Library>& libraries,
                         std::vector<std::string>& classpath) {
  for (const Library& library : libraries) {
    if (!rules_allow(library.rules)) continue;
    VELK_TRY_ASSIGN(jar, install_main_jar(sources, library));
    classpath.push_back(std::move(jar));
    VELK_TRY(install_natives(sources, library));
  }
  return {};
}

}  // namespace velk
