#include "minecraft/launch_arguments.h"

#include <utility>

#include "base/utf8.h"
#include "minecraft/metadata_reader.h"
#include "minecraft/rules.h"

namespace velk {
namespace {

// The rules of a template object. A missing or malformed list counts as none, so
// the entry applies: the game's own metadata is trusted to say what it needs.
std::vector<Rule> template_rules(const nlohmann::json& entry) {
  const auto member = entry.find("rules");
  if (member == entry.end() || !member->is_array()) return {};
  std::vector<Rule> rules;
  for (const nlohmann::json& element : *member) {
    MetadataRead<Rule> rule = read_rule_value(element);
    if (!rule) return {};
    rules.push_back(std::move(rule).value());
  }
  return rules;
}

void append_template_value(const nlohmann::json& entry, const PlaceholderTable& table,
                           std::vector<std::string>& out) {
  const auto value = entry.find("value");
  if (value == entry.end()) return;
  if (value->is_string()) {
    out.push_back(substitute_placeholders(value->get_ref<const std::string&>(), table));
  } else if (value->is_array()) {
    for (const nlohmann::json& part : *value)
      if (part.is_string()) out.push_back(substitute_placeholders(part.get_ref<const std::string&>(), table));
  }
}

void append_all(std::vector<std::string>& out, std::vector<std::string> more) {
  for (std::string& text : more) out.push_back(std::move(text));
}

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

std::string substitute_placeholders(std::string_view text, const PlaceholderTable& table) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "${") == 0) {
      // Every placeholder ends at its first "}", so no name is a prefix of another.
      const size_t close = text.find('}', i + 2);
      if (close != std::string_view::npos) {
        const auto found = table.find(text.substr(i, close + 1 - i));
        if (found != table.end()) {
          out += found->second;
          i = close + 1;
          continue;
        }
      }
    }
    // Not a known placeholder here: keep one byte, so one starting inside an
    // unknown "${..." is still found.
    out += text[i];
    ++i;
  }
  return out;
}

std::vector<std::string> expand_version_arguments(const std::vector<nlohmann::json>& templates,
                                                  const PlaceholderTable& table) {
  std::vector<std::string> out;
  for (const nlohmann::json& entry : templates) {
    if (entry.is_string()) {
      out.push_back(substitute_placeholders(entry.get_ref<const std::string&>(), table));
    } else if (entry.is_object()) {
      if (argument_rules_allow(template_rules(entry))) append_template_value(entry, table, out);
    }
  }
  return out;
}

std::string classpath_text(const std::vector<std::string>& classpath) {
  std::string text;
  for (size_t i = 0; i < classpath.size(); ++i) {
    if (i > 0) text += kClasspathSeparator;
    text += utf8_lossy(classpath[i]);
  }
  return text;
}

std::string strip_uuid_dashes(std::string_view uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out += c;
  return out;
}

bool has_classpath_argument(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "-cp" || argument == "-classpath") return true;
  return false;
}

PlaceholderTable build_placeholder_table(const LaunchArgumentsInput& input) {
  const GameDirectories& dirs = *input.directories;
  const LaunchChoices& choices = input.choices;
  return {
      {"${natives_directory}", utf8_lossy(dirs.natives)},
      {"${launcher_name}", std::string(kLauncherName)},
      {"${launcher_version}", std::string(kLauncherVersion)},
      {"${classpath}", classpath_text(input.classpath)},
      {"${classpath_separator}", std::string(kClasspathSeparator)},
      {"${library_directory}", utf8_lossy(dirs.libraries)},
      {"${auth_player_name}", input.session.username},
      {"${version_name}", input.manifest->minecraftVersion},
      {"${game_directory}", input.profileDirectory},
      {"${assets_root}", utf8_lossy(dirs.assets)},
      {"${assets_index_name}", input.metadata->assetIndex.id},
      {"${auth_uuid}", strip_uuid_dashes(input.session.uuid)},
      {"${auth_access_token}", input.session.gameSessionToken},
      {"${clientid}", ""},
      {"${auth_xuid}", ""},
      {"${user_type}", "legacy"},
      {"${version_type}", input.metadata->type},
      {"${resolution_width}", std::to_string(choices.windowWidth.value_or(kDefaultWindowWidth))},
      {"${resolution_height}", std::to_string(choices.windowHeight.value_or(kDefaultWindowHeight))},
  };
}

std::vector<std::string> build_launch_arguments(const LaunchArgumentsInput& input) {
  const ProfileManifest& manifest = *input.manifest;
  const VersionMetadata& metadata = *input.metadata;
  const ResolvedLoader& loader = *input.loader;
  const LaunchChoices& choices = input.choices;
  const PlaceholderTable table = build_placeholder_table(input);

  std::vector<std::string> args;
  args.push_back("-Xms" + std::to_string(manifest.memory.minimumMb) + "M");
  args.push_back("-Xmx" + std::to_string(choices.memoryMb) + "M");
  args.push_back("-XX:+DisableAttachMechanism");
  // The game asks our API, not the official one, for sessions, services and profiles.
  const std::string api(without_trailing_slashes(input.session.apiBaseUrl));
  args.push_back("-Dminecraft.api.session.host=" + api);
  args.push_back("-Dminecraft.api.services.host=" + api);
  args.push_back("-Dminecraft.api.profiles.host=" + api);
  // The manifest's and the player's arguments are passed as written: they are no templates.
  for (const std::string& argument : manifest.jvmArguments) args.push_back(argument);
  for (const std::string& argument : choices.extraJvmArguments) args.push_back(argument);
  append_all(args, expand_version_arguments(metadata.arguments.jvm, table));
  append_all(args, expand_version_arguments(loader.jvmArguments, table));
  // Versions without JVM templates never name the classpath themselves.
  if (!has_classpath_argument(args)) {
    args.push_back("-cp");
    args.push_back(table.find("${classpath}")->second);
  }
  args.push_back(loader.mainClass);
  append_all(args, expand_version_arguments(metadata.arguments.game, table));
  append_all(args, expand_version_arguments(loader.gameArguments, table));
  for (const std::string& argument : manifest.gameArguments) args.push_back(argument);
  if (choices.fullscreen) args.push_back("--fullscreen");
  if (choices.autoConnect) {
    args.push_back("--quickPlayMultiplayer");
    args.push_back(manifest.server.host + ":" + std::to_string(manifest.server.port));
  }
  return args;
}

}  // namespace velk
