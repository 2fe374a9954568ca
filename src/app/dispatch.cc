#include "app/dispatch.h"

#include <functional>
#include <map>

#include "app/bootstrap.h"
#include "app/diagnostics.h"
#include "app/external_links.h"
#include "app/launcher_notice.h"
#include "app/play_flows.h"
#include "app/refresh_token.h"
#include "app/update_commands.h"
#include "downloader/prepare_profile.h"
#include "java/provision.h"
#include "json/arguments.h"
#include "json/reader.h"
#include "minecraft/install_and_launch.h"
#include "portable_update/update_settings.h"

namespace velk {
namespace {

using Json = nlohmann::json;

// A body answers the JSON text of its value, or fails with a LauncherError.
using Answer = Result<std::string>;

const std::string kNull = "null";

void send(Reply& reply, const Answer& answer) {
  if (answer)
    reply.resolve(*answer);
  else
    reply.reject(launcher_error_text(answer.error()).dump());
}

void reject_arguments(Reply& reply, const std::string& text) {
  reply.reject(Json(text).dump());
}

Answer null_on_success(const Status& status) {
  if (!status) return unexpected(status.error());
  return kNull;
}

PrepareEnvironment prepare_environment(Application& app) {
  PrepareEnvironment environment{{app.blocking, app.events, app.http_options}, app.data_folder, {}};
  environment.provision_java = [&app](const JavaConfig& java, const std::string& runtimes,
                                      const std::string& archives) {
    return prepare_java_runtime(app.events, java, runtimes, archives, app.blocking, app.http_options);
  };
  return environment;
}

// Reads the arguments and runs the body; the reading failure is the raw rejection text.
using Command = std::function<void(Application&, const Json&, Reply&)>;

void run_prepare_profile(Application& app, const Json& arguments, Reply& reply) {
  auto read = read_prepare_profile_arguments(arguments);
  if (!read) return reject_arguments(reply, read.error());
  PrepareEnvironment environment = prepare_environment(app);
  auto result = prepare_profile(*read, environment);
  if (!result) return send(reply, unexpected(result.error()));
  send(reply, prepare_profile_answer(*result).dump());
}

// The API origin compiled into this build: the update record's URL without its path.
std::string api_base_url() {
  const std::string& record = build_update_settings().record_url;
  return record.substr(0, record.size() - kUpdateRecordPath.size());
}

// The install-and-launch routine with the application's pools, state and test overrides.
Result<LaunchedGame> install_and_launch_minecraft(Application& app,
                                                  const LaunchMinecraftArguments& arguments) {
  LaunchRequest request;
  request.arguments = &arguments;
  request.api_base_url = api_base_url();
  request.events = app.events;
  request.logs = &app.game_logs;
  request.pool = &app.blocking;
  request.play_activity = app.play_activity;
  request.client_options.ca_file = app.http_options.ca_file;
  request.client_options.resolve = app.http_options.resolve;
  request.client_options.connect_to = app.http_options.connect_to;
  return install_and_launch_minecraft(request);
}

void run_launch_minecraft(Application& app, const Json& arguments, Reply& reply) {
  auto read = read_launch_minecraft_arguments(arguments);
  if (!read) return reject_arguments(reply, read.error());
  LaunchSteps steps;
  steps.open_game_log_window = [&app]() -> Status {
    if (!app.open_game_log_window) return {};  // no windows without a desktop shell
    return app.open_game_log_window();
  };
  // The session's events reach the page only after the launch's answer.
  std::shared_ptr<HeldEvents> session_events;
  steps.install_and_launch = [&app, &session_events](const LaunchMinecraftArguments& a) -> Result<uint32_t> {
    if (app.install_and_launch) return app.install_and_launch(a);
    auto launched = install_and_launch_minecraft(app, a);
    if (!launched) return unexpected(launched.error());
    session_events = launched->session_events;
    return launched->pid;
  };
  auto pid = launch_minecraft(*read, steps);
  if (!pid) return send(reply, unexpected(pid.error()));
  send(reply, std::to_string(*pid));
  if (session_events) session_events->release();
}

void run_record_diagnostic_event(Application&, const Json& arguments, Reply& reply) {
  constexpr std::string_view kName = "record_diagnostic_event";
  auto code = read_command_argument(kName, arguments, "code", read_json_text);
  if (!code) return reject_arguments(reply, code.error());
  auto operation = read_command_argument(kName, arguments, "operation", read_json_text);
  if (!operation) return reject_arguments(reply, operation.error());
  auto outcome = read_command_argument(kName, arguments, "outcome", read_json_text);
  if (!outcome) return reject_arguments(reply, outcome.error());
  std::optional<uint64_t> elapsed;
  if (arguments.contains("elapsedMs")) {
    auto read = read_command_argument(kName, arguments, "elapsedMs",
                                      [](const Json& v) { return read_json_optional(v, read_json_u64); });
    if (!read) return reject_arguments(reply, read.error());
    elapsed = *read;
  }
  std::optional<uint16_t> status;
  if (arguments.contains("status")) {
    auto read = read_command_argument(kName, arguments, "status",
                                      [](const Json& v) { return read_json_optional(v, read_json_u16); });
    if (!read) return reject_arguments(reply, read.error());
    status = *read;
  }
  send(reply, null_on_success(record_diagnostic_event(*code, *operation, *outcome, elapsed, status)));
}

void run_open_external_url(Application&, const Json& arguments, Reply& reply) {
  auto url = read_command_argument("open_external_url", arguments, "url", read_json_text);
  if (!url) return reject_arguments(reply, url.error());
  send(reply, null_on_success(open_external_url(*url)));
}

void run_store_refresh_token(Application&, const Json& arguments, Reply& reply) {
  auto token = read_command_argument("store_refresh_token", arguments, "token", read_json_text);
  if (!token) return reject_arguments(reply, token.error());
  send(reply, null_on_success(store_refresh_token(*token)));
}

void run_load_refresh_token(Application&, const Json&, Reply& reply) {
  auto token = load_refresh_token();
  if (!token) return send(reply, unexpected(token.error()));
  send(reply, *token ? Json(**token).dump() : kNull);
}

// The notice the launcher before this one left when it went for its update, once.
void run_take_launcher_notice(Application& app, const Json&, Reply& reply) {
  if (!app.data_folder) return reply.resolve(kNull);
  auto folder = app.data_folder();
  if (!folder) return reply.resolve(kNull);  // bootstrap_launcher reports an unknown folder
  auto notice = app.blocking.run([&] { return take_launcher_notice(*folder); });
  if (!notice) return send(reply, unexpected(notice.error()));
  // The file is anyone's to write: bytes that are not UTF-8 are answered replaced, never thrown on.
  send(reply, *notice ? Json(**notice).dump(-1, ' ', false, Json::error_handler_t::replace) : kNull);
}

// A play step runs only while no update is leaving: the hold keeps the launcher from exiting
// for one until the step has answered.
Command play_step(Command run) {
  return [run = std::move(run)](Application& app, const Json& arguments, Reply& reply) {
    const auto hold = PlayActivityHold::try_begin(app.play_activity);
    if (!hold) return send(reply, unexpected(leaving_for_update_error()));
    run(app, arguments, reply);
  };
}

struct Entry {
  bool task;
  Command run;
};

const std::map<std::string, Entry, std::less<>>& command_table() {
  static const std::map<std::string, Entry, std::less<>> table = {
      {"prepare_profile", {true, play_step(run_prepare_profile)}},
      {"launch_minecraft", {true, play_step(run_launch_minecraft)}},
      {"begin_play_flow",
       {false, [](Application& app, const Json&,
                  Reply& reply) { send(reply, null_on_success(app.page_play_flows.begin())); }}},
      {"end_play_flow",
       {false,
        [](Application& app, const Json& arguments, Reply& reply) {
          // Optional: what the player was told at the press's end; anything but a text is none.
          std::optional<std::string> notice;
          if (const auto found = arguments.find("notice"); found != arguments.end() && found->is_string())
            notice = found->get<std::string>();
          app.page_play_flows.end(std::move(notice));
          reply.resolve(kNull);
        }}},
      {"take_launcher_notice", {false, run_take_launcher_notice}},
      // A token rotation in flight holds the launcher too: an exit between the server's rotation
      // and the storing of the new token would sign the player out.
      {"begin_token_rotation",
       {false, [](Application& app, const Json&,
                  Reply& reply) { send(reply, null_on_success(app.page_play_flows.hold())); }}},
      {"end_token_rotation",
       {false,
        [](Application& app, const Json&, Reply& reply) {
          app.page_play_flows.end();
          reply.resolve(kNull);
        }}},
      {"recent_game_logs",
       {false,
        [](Application& app, const Json&, Reply& reply) { reply.resolve(app.game_logs.snapshot_json()); }}},
      {"open_external_url", {false, run_open_external_url}},
      {"load_refresh_token", {false, run_load_refresh_token}},
      {"bootstrap_launcher",
       {true, [](Application& app, const Json&,
                 Reply& reply) { send(reply, null_on_success(bootstrap_launcher(app))); }}},
      {"store_refresh_token", {false, run_store_refresh_token}},
      {"clear_refresh_token",
       {false, [](Application&, const Json&,
                  Reply& reply) { send(reply, null_on_success(clear_refresh_token())); }}},
      {"request_full_repair",
       {true,
        [](Application& app, const Json&, Reply& reply) {
          PrepareEnvironment environment = prepare_environment(app);
          send(reply, null_on_success(request_full_repair(environment)));
        }}},
      {"open_game_log_window",
       {false,
        [](Application& app, const Json&, Reply& reply) {
          send(reply, null_on_success(app.open_game_log_window ? app.open_game_log_window() : Status{}));
        }}},
      {"check_launcher_update",
       {true, [](Application& app, const Json&,
                 Reply& reply) { send(reply, check_launcher_update_answer(app, app.pending_update)); }}},
      {"record_diagnostic_event", {false, run_record_diagnostic_event}},
      {"install_launcher_update",
       {true,
        [](Application& app, const Json&, Reply& reply) {
          UpdateRuntime runtime;
          runtime.failed_update_version = app.failed_update_version;
          send(reply, install_launcher_update_answer(app, app.pending_update, runtime));
        }}},
  };
  return table;
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool dispatch_command(Application& app, std::string_view name, Json arguments, std::shared_ptr<Reply> reply) {
  const auto& table = command_table();
  const auto entry = table.find(name);
  if (entry == table.end()) return false;
  const Command& run = entry->second.run;
  if (!entry->second.task) {
    run(app, arguments, *reply);
    return true;
  }
  // The task owns the call until it answers; nothing waits for it or cancels it.
  (void)app.tasks.spawn([&app, &run, arguments = std::move(arguments), reply = std::move(reply)]() -> Status {
    run(app, arguments, *reply);
    return {};
  });
  return true;
}

}  // namespace velk
