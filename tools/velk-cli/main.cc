// velk-cli: runs one launcher command headless, the way the page would call it.
//
//   velk-cli [--ca-file FILE] [--resolve HOST:PORT:ADDRESS]... [--connect-to HOST:PORT:HOST2:PORT2]...
//            [--wait-exit] COMMAND ['JSON ARGUMENTS' | -]
//
// With "-" the arguments are read from standard input: a manifest with thousands of files does
// not fit in one command-line argument (Linux caps one at 128 KiB).
// Every event is printed as one JSON line {"event": name, "payload": value}; the
// last line is {"ok": value} or {"error": value}, the rejection exactly as the
// page would receive it. Log lines go to standard error and to the diagnostic log.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/diagnostic_log.h"
#include "app/dispatch.h"
#include "platform/data_folders.h"

namespace {

const char kUsage[] =
    "usage: velk-cli [--ca-file FILE] [--resolve HOST:PORT:ADDRESS]... [--connect-to "
    "HOST:PORT:HOST2:PORT2]...\n"
    "                [--wait-exit] COMMAND ['JSON ARGUMENTS' | -]\n"
    "  -             read the JSON arguments from standard input (for large ones)\n"
    "  --ca-file     trust only this CA file (development servers)\n"
    "  --resolve     send requests for HOST:PORT to ADDRESS (repeatable)\n"
    "  --connect-to  connect to HOST2:PORT2 for requests to HOST:PORT (repeatable)\n"
    "  --wait-exit   after the answer, wait for minecraft-exited and the game's last lines\n";

// Prints each event as one line; lines of several threads never interleave.
class PrintedEvents : public velk::EventSink {
 public:
  void emit(std::string_view event, const velk::EventPayload& payload) override {
    std::lock_guard lock(mutex_);
    std::cout << velk::EventPayload{{"event", std::string(event)}, {"payload", payload}}.dump() << "\n"
              << std::flush;
    if (event == "minecraft-exited") {
      game_exited_ = true;
      changed_.notify_all();
    }
  }
  void print_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::cout << line << "\n" << std::flush;
  }
  void wait_for_game_exit() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return game_exited_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool game_exited_ = false;
};

class WaitedReply : public velk::Reply {
 public:
  void resolve(std::string json) override { set(true, std::move(json)); }
  void reject(std::string json) override { set(false, std::move(json)); }

  std::pair<bool, std::string> wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  void set(bool ok, std::string json) {
    std::lock_guard lock(mutex_);
    if (!answer_) answer_ = std::make_pair(ok, std::move(json));
    answered_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<std::pair<bool, std::string>> answer_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  velk::http::ClientOptions http_options;
  bool wait_exit = false;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (args[i] == "--wait-exit") {
      wait_exit = true;
    } else if ((args[i] == "--ca-file" || args[i] == "--resolve" || args[i] == "--connect-to") &&
               i + 1 < args.size()) {
      if (args[i] == "--ca-file")
        http_options.ca_file = args[i + 1];
      else if (args[i] == "--resolve")
        http_options.resolve.push_back(args[i + 1]);
      else
        http_options.connect_to.push_back(args[i + 1]);
      ++i;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (i >= args.size() || args.size() - i > 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = args[i];
  nlohmann::json arguments = nlohmann::json::object();
  if (i + 1 < args.size()) {
    std::string text = args[i + 1];
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    arguments = nlohmann::json::parse(text, nullptr, false);
    if (arguments.is_discarded()) {
      std::cerr << "velk-cli: the arguments are not JSON\n";
      return 2;
    }
  }

  // The same diagnostic log as the launcher; its console copy goes to standard error.
  std::unique_ptr<velk::DiagnosticLog> log;
  if (auto folder = velk::diagnostic_log_folder()) {
    if (auto opened = velk::open_diagnostic_log(*folder, STDERR_FILENO)) {
      log = std::move(*opened);
      log->install();
    } else {
      std::cerr << "velk-cli: " << opened.error() << "\n";
    }
  }

  PrintedEvents events;
  auto app = std::make_unique<velk::Application>();
  app->events = &events;
  app->data_folder = velk::platform::application_data_folder;
  app->http_options = http_options;
  int exit_code = -1;
  app->request_exit = [&exit_code](int code) { exit_code = code; };

  auto reply = std::make_shared<WaitedReply>();
  if (!velk::dispatch_command(*app, command, arguments, reply))
    reply->reject(nlohmann::json(velk::command_not_found_text(command)).dump());
  const auto [ok, answer] = reply->wait();
  const bool answered_ok = ok;
  if (answered_ok && wait_exit && command == "launch_minecraft") {
    events.wait_for_game_exit();
    // The exit is told before the output readers have taken the game's last lines; the
    // session count drops once they have. Bounded: a child of the game may hold its pipes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->play_activity->count() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (app->play_activity->count() > 0)
      std::cerr
          << "velk-cli: the game's output was still open 10 s after its exit; later lines are not printed\n";
  }
  events.print_line(std::string(answered_ok ? "{\"ok\": " : "{\"error\": ") + answer + "}");
  // Task threads may still be finishing their last steps; they end with the process.
  std::fflush(stdout);
  _exit(answered_ok ? 0 : 1);
}
