// The command line of the game process: the launcher's JVM options, the
// manifest's and the player's, the version's and the loader's templates, the
// classpath, the main class and the game's arguments with the play options.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_version.h"
#include "manifest_trust/manifest.h"
#include "minecraft/version_metadata.h"
#include "minecraft/version_resolution.h"

namespace velk {

inline constexpr std::string_view kLauncherName = "VELK Launcher";
inline constexpr std::string_view kLauncherVersion = kBuildVersion;

// Joins classpath entries and the parts of a module path for the running platform's JVM.
#if defined(_WIN32)
inline constexpr std::string_view kClasspathSeparator = ";";
#else
inline constexpr std::string_view kClasspathSeparator = ":";
#endif

inline constexpr uint32_t kDefaultWindowWidth = 1100;
inline constexpr uint32_t kDefaultWindowHeight = 650;

// Who plays, and against which API, for this launch.
struct LaunchSession {
  std::string username;
  std::string uuid;  // with or without "-"
  std::string gameSessionToken;
  std::string apiBaseUrl;  // trailing "/" are dropped
};

// What the player chose for this launch, after the launch option checks.
struct LaunchChoices {
  uint32_t memoryMb = 0;
  std::optional<uint32_t> windowWidth;
  std::optional<uint32_t> windowHeight;
  bool fullscreen = false;
  bool autoConnect = false;                    // joins the manifest's server at start
  std::vector<std::string> extraJvmArguments;  // as accepted by check_launch_options
};

// Everything the argument list is made of. The pointers are borrowed for the
// call and must not be null.
struct LaunchArgumentsInput {
  const ProfileManifest* manifest = nullptr;
  const VersionMetadata* metadata = nullptr;
  const ResolvedLoader* loader = nullptr;
  const GameDirectories* directories = nullptr;  // its natives folder is the one filled for this launch
  std::string profileDirectory;                  // the game directory the game is told about
  std::vector<std::string> classpath;            // client jar first, then the libraries in order
  LaunchSession session;
  LaunchChoices choices;
};

// Placeholder text ("${name}") to its value.
using PlaceholderTable = std::map<std::string, std::string, std::less<>>;

// The full argument list of the Java process, in order. It cannot fail.
std::vector<std::string> build_launch_arguments(const LaunchArgumentsInput& input);

// The values of the version templates' placeholders for this launch.
PlaceholderTable build_placeholder_table(const LaunchArgumentsInput& input);

// Replaces every placeholder of the table found in `text` in one left-to-right
// scan; inserted values are never scanned again, so a player or folder name that
// holds a placeholder's text stays as it is. Unknown placeholders stay unchanged.
std::string substitute_placeholders(std::string_view text, const PlaceholderTable& table);

// The texts of a template list: strings, and the values of objects whose rules
// allow them (an absent, malformed or empty rule list allows), each substituted.
// Other JSON values add nothing.
std::vector<std::string> expand_version_arguments(const std::vector<nlohmann::json>& templates,
                                                  const PlaceholderTable& table);

// The classpath entries joined with the platform's separator.
std::string classpath_text(const std::vector<std::string>& classpath);

// The UUID text without any "-".
std::string strip_uuid_dashes(std::string_view uuid);

// True when some argument is exactly "-cp" or exactly "-classpath".
bool has_classpath_argument(const std::vector<std::string>& arguments);

}  // namespace velk
