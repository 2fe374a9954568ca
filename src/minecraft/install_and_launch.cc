#include "minecraft/install_and_launch.h"

#include <fcntl.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "minecraft/game_files.h"
#include "minecraft/game_output.h"
#include "minecraft/launch_arguments.h"
#include "minecraft/launch_options.h"
#include "minecraft/version_resolution.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

using platform::UniqueFd;
namespace stdfs = std::filesystem;

constexpr char kRefusalText[] =
    "Обнаружено изменение защищённых файлов. Подозрительные файлы изолированы; повторите запуск после "
    "проверки профиля.";

// The log is the launcher's own: a link at its name, symbolic or a hard link (a hard-link copy of
// the profile), is taken away and a new log made, what it names left as it is.
Result<UniqueFd> truncate_log_file(const stdfs::path& path) {
  int error = 0;
  UniqueFd file = platform::open_own_file(path.string(), O_WRONLY | O_CREAT | O_TRUNC, 0644, &error);
  if (!file.valid()) return unexpected(filesystem_error_at(path.string(), error));
  return file;
}

// The findings of the check before the start, with everything the watch saw since it was armed.
Result<PathList> check_before_start(const GameStartRequest& request,
                                    std::optional<ProtectedFilesWatch>& watch) {
  auto findings = enforce_protected_files(request.profile_directory, *request.manifest, request.disabled,
                                          true, *request.pool);
  if (!findings) return unexpected(findings.error());
  PathList paths = std::move(*findings);
  if (watch) {
    const PathList seen = drain_changed_paths(watch->changes);
    paths.insert(paths.end(), seen.begin(), seen.end());
  }
  sort_paths_without_repeats(paths);
  return paths;
}

// Ends and reaps a game that could not be handed over, and joins the readers it had.
void abandon_game(GameSession& session) {
  session.process.terminate();
  session.process.wait();
  if (session.stdout_reader.joinable()) session.stdout_reader.join();
  if (session.stderr_reader.joinable()) session.stderr_reader.join();
}

}  // namespace

Result<uint32_t> start_game(const GameStartRequest& request) {
  const ProfileManifest& manifest = *request.manifest;
  auto armed = arm_protected_files_watch(request.profile_directory, manifest);
  if (!armed) return unexpected(armed.error());
  std::optional<ProtectedFilesWatch> watch = std::move(*armed);

  auto findings = check_before_start(request, watch);
  if (!findings) return unexpected(findings.error());
  if (!findings->empty()) {
    if (request.events)
      request.events->emit("protected-files-changed", protected_files_changed_payload(*findings, false));
    return unexpected(LauncherError::minecraft(kRefusalText));
  }
  // Without verification while running nothing reads the changes; do not let them pile up.
  if (!manifest.updatePolicy.verifyWhileRunning) watch.reset();

  const stdfs::path logs_dir = stdfs::path(request.profile_directory) / "logs";
  if (int error = 0; !platform::make_own_folder(logs_dir.string(), &error))
    return unexpected(filesystem_error_at(logs_dir.string(), error));
  request.logs->clear();
  auto stdout_log = truncate_log_file(logs_dir / kGameStdoutLogName);
  if (!stdout_log) return unexpected(stdout_log.error());
  auto stderr_log = truncate_log_file(logs_dir / kGameStderrLogName);
  if (!stderr_log) return unexpected(stderr_log.error());

  GameLaunch launch;
  launch.program = request.java_path;
  launch.arguments = request.arguments;
  launch.working_directory = request.profile_directory;
  launch.variables = {{"VELK_GAME_SESSION", request.identity.gameSessionToken},
                      {"VELK_GAME_NONCE", request.identity.clientNonce},
                      {"VELK_API_URL", request.identity.apiBaseUrl},
                      {"VELK_PROFILE_ID", manifest.profileId},
                      {"VELK_PROFILE_VERSION", manifest.profileVersion}};
  auto started = start_game_process(launch);
  if (!started) return unexpected(started.error());
  const uint32_t pid = started->process.pid();

  GameSession session;
  session.process = std::move(started->process);
  session.profile_directory = request.profile_directory;
  session.manifest = manifest;
  session.disabled = request.disabled;
  session.watch = std::move(watch);
  session.events = request.session_events;
  session.pool = request.pool;
  session.intervals = request.check_intervals;
  // Counted from here: the launch answers before the watcher's thread may have begun.
  session.counted = PlayActivityHold(request.play_activity);
  EventSink* events = request.session_events.get();
  try {
    session.stdout_reader = std::thread(read_game_output, std::move(started->stdout_pipe), "stdout",
                                        std::move(*stdout_log), std::ref(*request.logs), events);
    session.stderr_reader = std::thread(read_game_output, std::move(started->stderr_pipe), "stderr",
                                        std::move(*stderr_log), std::ref(*request.logs), events);
  } catch (const std::system_error& e) {
    abandon_game(session);
    return unexpected(LauncherError::minecraft(e.what()));
  }
  // The watcher is started last; it owns everything from here on.
  auto shared = std::make_shared<GameSession>(std::move(session));
  try {
    std::thread([shared] { watch_game_session(std::move(*shared)); }).detach();
  } catch (const std::system_error& e) {
    abandon_game(*shared);
    return unexpected(LauncherError::minecraft(e.what()));
  }
  return pid;
}

Result<LaunchedGame> install_and_launch_minecraft(const LaunchRequest& request) {
  const LaunchMinecraftArguments& a = *request.arguments;
  const ProfileManifest& manifest = a.envelope.manifest;
  auto extra_jvm = check_launch_options({a.memoryMb, a.windowWidth, a.windowHeight, a.additionalJvmArguments},
                                        manifest.memory);
  if (!extra_jvm) return unexpected(extra_jvm.error());

  ResolveRequest resolve;
  resolve.manifest = &manifest;
  resolve.profile_directory = a.profileDirectory;
  resolve.java_path = a.javaPath;
  resolve.events = request.events;
  resolve.api_base_url = request.api_base_url;
  resolve.services = request.services;
  resolve.client_options = request.client_options;
  resolve.wait = request.wait;
  auto resolution = resolve_version_and_loader(resolve);
  if (!resolution) return unexpected(resolution.error());

  auto classpath = install_game_files(*resolution, request.services);
  if (!classpath) return unexpected(classpath.error());

  LaunchArgumentsInput input;
  input.manifest = &manifest;
  input.metadata = &resolution->metadata;
  input.loader = &resolution->loader;
  input.directories = &resolution->directories;
  input.profileDirectory = a.profileDirectory;
  input.classpath = std::move(*classpath);
  input.session = {a.username, a.uuid, a.gameSessionToken, request.api_base_url};
  input.choices = {a.memoryMb,   a.windowWidth, a.windowHeight,
                   a.fullscreen, a.autoConnect, std::move(*extra_jvm)};

  GameStartRequest start;
  start.java_path = a.javaPath;
  start.profile_directory = a.profileDirectory;
  start.manifest = &manifest;
  start.disabled = DisabledSet(a.disabledOptionalFiles.begin(), a.disabledOptionalFiles.end());
  start.arguments = build_launch_arguments(input);
  start.identity = {a.gameSessionToken, a.clientNonce, request.api_base_url};
  start.events = request.events;
  auto held = std::make_shared<HeldEvents>(request.events);
  start.session_events = held;
  start.logs = request.logs;
  start.pool = request.pool;
  start.play_activity = request.play_activity;
  auto pid = start_game(start);
  if (!pid) return unexpected(pid.error());
  return LaunchedGame{*pid, held};
}

}  // namespace velk
