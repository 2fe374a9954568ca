#include "shell/gtk_shell.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "base/build_version.h"
#include "logging/log.h"
#include "shell/asset_scheme.h"
#include "shell/bridge_messages.h"
#include "shell/demo_trust.h"
#include "shell/shell_window.h"

namespace velk::shell {
namespace {

using Json = nlohmann::json;

// The page's local storage lives between runs and is shared by both windows.
GObjectPtr<WebKitWebsiteDataManager> website_data(const GtkShellOptions& options) {
  if (options.data_folder) {
    if (auto folder = options.data_folder()) {
      const std::string base = *folder + "/webview";
      return adopt(webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                                   "base-cache-directory", (base + "/cache").c_str(),
                                                   nullptr));
    }
  }
  log::warn(log::kTargetLib,
            "the application data folder is unknown; the page's storage lasts for this run only");
  return adopt(webkit_website_data_manager_new_ephemeral());
}

// Answers one bridge call once, on the event loop, to the page that made it.
class BridgeReply final : public Reply {
 public:
  BridgeReply(GtkShell& shell, std::string label, uint64_t page, uint64_t id)
      : shell_(shell), label_(std::move(label)), page_(page), id_(id) {}
  void resolve(std::string json) override { answer(true, std::move(json)); }
  void reject(std::string json) override { answer(false, std::move(json)); }

 private:
  void answer(bool ok, std::string json) {
    if (answered_.exchange(true)) return;
    std::string message = answer_message(id_, ok, json);
    shell_.post([&shell = shell_, label = label_, page = page_, message = std::move(message)] {
      shell.deliver(label, page, message);
    });
  }

  GtkShell& shell_;
  const std::string label_;
  const uint64_t page_;
  const uint64_t id_;
  std::atomic<bool> answered_{false};
};

}  // namespace

Expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(GtkShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return unexpected(std::string("cannot open the display"));
  auto data = website_data(options);
  auto context = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  register_asset_scheme(context.get());
  allow_demo_certificate(context.get());
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(options), std::move(context)));
  if (shell->options_.automation) {
    webkit_web_context_set_automation_allowed(shell->context_.get(), TRUE);
    g_signal_connect(shell->context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     shell.get());
  }
  return shell;
}

GtkShell::GtkShell(GtkShellOptions options, GObjectPtr<WebKitWebContext> context)
    : options_(std::move(options)), context_(std::move(context)), loop_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() {
  windows_.clear();
  if (loop_) g_main_loop_unref(loop_);
}

ShellWindow* GtkShell::find(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

ShellStatus GtkShell::create_window(const WindowConfig& config) {
  if (find(config.label)) return unexpected("a window labelled `" + config.label + "` already exists");
  windows_.emplace(config.label, ShellWindow::create(*this, context_.get(), config, options_.automation));
  return {};
}

bool GtkShell::has_window(std::string_view label) {
  return find(label) != nullptr;
}

ShellStatus GtkShell::show_window(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window) return unexpected("no window labelled `" + std::string(label) + "`");
  gtk_widget_show(GTK_WIDGET(window->window()));
  return {};
}

ShellStatus GtkShell::focus_window(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window) return unexpected("no window labelled `" + std::string(label) + "`");
  gtk_window_present(window->window());
  return {};
}

ShellStatus GtkShell::close_window(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window) return unexpected("no window labelled `" + std::string(label) + "`");
  gtk_window_close(window->window());  // the destroy handler drops it from the table
  return {};
}

void GtkShell::post(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkShell::on_loop_thread() const {
  return std::this_thread::get_id() == loop_thread_;
}

int GtkShell::run(const std::function<ShellStatus()>& on_ready) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  post([this, &on_ready] {
    ShellStatus ready = create_window(main_window_spec());
    if (ready) ready = on_ready();
    if (!ready) {
      std::fprintf(stderr, "VELK Launcher start-up failed: %s\n", ready.error().c_str());
      exit_code_ = 1;
      windows_.clear();
      g_main_loop_quit(loop_);
    }
  });
  g_main_loop_run(loop_);
  return exit_code_;
}

void GtkShell::exit(int code) {
  post([this, code] {
    exit_code_ = code;
    windows_.clear();
    if (loop_) g_main_loop_quit(loop_);
  });
}

void GtkShell::window_destroyed(const std::string& label) {
  // Erasing runs the window's destructor, which leaves the destroyed widgets alone.
  const std::string closed = label;  // `label` may belong to the window erased here
  windows_.erase(closed);
  if (options_.window_closed) options_.window_closed(closed);
  if (windows_.empty() && loop_) g_main_loop_quit(loop_);
}

void GtkShell::emit(std::string_view event, const EventPayload& payload) {
  post([this, event = std::string(event), message = event_message(event, payload)] {
    for (auto& [label, window] : windows_)
      if (window->listens(event)) window->deliver(message);
  });
}

void GtkShell::deliver(const std::string& label, uint64_t page, const std::string& message) {
  ShellWindow* window = find(label);
  if (window && window->page() == page) window->deliver(message);
}

void GtkShell::handle_call(ShellWindow& window, std::string_view text) {
  auto call = parse_bridge_call(text);
  if (!call) {
    const UnreadableCall& unreadable = call.error();
    if (!unreadable.id) {
      log::warn(log::kTargetLib, "dropped a malformed bridge call: " + unreadable.reason);
      return;
    }
    // Its promise must settle like any other: the page shows the text as a command's error.
    log::warn(log::kTargetLib, "refused a bridge call that could not be read: " + unreadable.reason);
    BridgeReply(*this, window.config().label, window.page(), *unreadable.id)
        .reject(Json(unreadable_call_text(unreadable)).dump());
    return;
  }
  auto reply = std::make_shared<BridgeReply>(*this, window.config().label, window.page(), call->id);
  const std::string_view command = call->command;
  if (command.substr(0, kShellCommandPrefix.size()) != kShellCommandPrefix) {
    if (!options_.dispatch(command, std::move(call->args), reply))
      reply->reject(Json(command_not_found_text(command)).dump());
    return;
  }
  const std::string_view name = command.substr(kShellCommandPrefix.size());
  const auto operation = shell_operation_named(name);
  if (!operation) return reply->reject(Json(command_not_found_text(command)).dump());
  if (!window_may(window.config().label, *operation))
    return reply->reject(Json("the shell operation `" + std::string(name) +
                              "` is not allowed in the window `" + window.config().label + "`")
                             .dump());
  auto result = perform(window, *operation, call->args);
  if (result)
    reply->resolve(result->dump());
  else
    reply->reject(Json(result.error()).dump());
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, kBuildVersionMajor, kBuildVersionMinor, kBuildVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the main window the application already shows.
  ShellWindow* main = static_cast<GtkShell*>(self)->find(kMainLabel);
  return main ? main->view() : nullptr;
}

}  // namespace velk::shell
