#include "minecraft/launch_command.h"

#include "json/arguments.h"
#include "json/reader.h"
#include "manifest_trust/validation.h"

namespace velk {
namespace {

// Reads one argument into `target`; false (with the message kept) on failure.
template <class T, class Read>
bool read_into(const nlohmann::json& arguments, std::string_view key, Read read, T& target,
               std::string& error) {
  auto value = read_command_argument("launch_minecraft", arguments, key, read);
  if (!value) {
    error = std::move(value).error();
    return false;
  }
  target = std::move(*value);
  return true;
}

// An optional argument: absent or null is none.
template <class Read>
auto optional_of(Read read) {
  return [read](const nlohmann::json& value) { return read_json_optional(value, read); };
}

}  // namespace

Expected<LaunchMinecraftArguments, std::string> read_launch_minecraft_arguments(
    const nlohmann::json& arguments) {
  LaunchMinecraftArguments a;
  std::string error;
  auto envelope = read_signed_manifest("launch_minecraft", arguments);
  if (!envelope) return unexpected(std::move(envelope).error());
  a.envelope = std::move(*envelope);
  const bool ok =
      read_into(arguments, "profileDirectory", read_json_text, a.profileDirectory, error) &&
      read_into(arguments, "javaPath", read_json_text, a.javaPath, error) &&
      read_into(arguments, "username", read_json_text, a.username, error) &&
      read_into(arguments, "uuid", read_json_text, a.uuid, error) &&
      read_into(arguments, "gameSessionToken", read_json_text, a.gameSessionToken, error) &&
      read_into(arguments, "clientNonce", read_json_text, a.clientNonce, error) &&
      read_into(arguments, "memoryMb", read_json_u32, a.memoryMb, error) &&
      read_into(arguments, "showLogs", read_json_bool, a.showLogs, error) &&
      read_into(arguments, "disabledOptionalFiles", json_list_of(read_json_text), a.disabledOptionalFiles,
                error) &&
      (!arguments.contains("windowWidth") ||
       read_into(arguments, "windowWidth", optional_of(read_json_u32), a.windowWidth, error)) &&
      (!arguments.contains("windowHeight") ||
       read_into(arguments, "windowHeight", optional_of(read_json_u32), a.windowHeight, error)) &&
      read_into(arguments, "fullscreen", read_json_bool, a.fullscreen, error) &&
      read_into(arguments, "additionalJvmArguments", read_json_text, a.additionalJvmArguments, error) &&
      read_into(arguments, "autoConnect", read_json_bool, a.autoConnect, error);
  if (!ok) return unexpected(std::move(error));
  return a;
}

Result<uint32_t> launch_minecraft(const LaunchMinecraftArguments& arguments, const LaunchSteps& steps) {
  VELK_TRY(validate_signed_manifest(arguments.envelope));
  if (arguments.gameSessionToken.size() < 40 || arguments.clientNonce.size() < 32)
    return unexpected(LauncherError::minecraft("Некорректная игровая сессия"));
  if (arguments.showLogs) VELK_TRY(steps.open_game_log_window());
  return steps.install_and_launch(arguments);
}

}  // namespace velk
