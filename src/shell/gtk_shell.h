// The desktop shell on GTK 3 with WebKitGTK: one web context for every window, so both windows
// share the page's origin and its local storage, kept under the application data folder.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/dispatch.h"
#include "shell/gobject_ptr.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace velk::shell {

class ShellWindow;

struct GtkShellOptions {
  // Lets WebDriver drive the main window (test builds only).
  bool automation = false;
  // Where the web view keeps the page's local storage: "<folder>/webview". When unknown, the
  // storage lasts only for this run.
  std::function<Expected<std::string, std::string>()> data_folder;
  // Answers one of the application's commands; false for a name it does not know.
  std::function<bool(std::string_view, nlohmann::json, std::shared_ptr<Reply>)> dispatch;
  // Told, on the event-loop thread, of each window that has closed, by its label.
  std::function<void(const std::string& label)> window_closed;
};

class GtkShell final : public Shell {
 public:
  /// Initialises GTK and the web context; fails when there is no display. The shell must outlive
  /// every thread that may post to it or emit through it.
  static Expected<std::unique_ptr<GtkShell>, std::string> create(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  ShellStatus create_window(const WindowConfig& config) override;
  bool has_window(std::string_view label) override;
  ShellStatus show_window(std::string_view label) override;
  ShellStatus focus_window(std::string_view label) override;
  ShellStatus close_window(std::string_view label) override;
  void post(std::function<void()> work) override;
  bool on_loop_thread() const override;
  int run(const std::function<ShellStatus()>& on_ready) override;
  void exit(int code) override;
  void emit(std::string_view event, const EventPayload& payload) override;

  // Used by the windows, on the event-loop thread.
  void handle_call(ShellWindow& window, std::string_view text);
  void window_destroyed(const std::string& label);
  uint64_t next_page_serial() { return ++page_serial_; }
  void deliver(const std::string& label, uint64_t page, const std::string& message);

 private:
  GtkShell(GtkShellOptions options, GObjectPtr<WebKitWebContext> context);
  ShellWindow* find(std::string_view label);
  Expected<nlohmann::json, std::string> perform(ShellWindow& window, ShellOperation operation,
                                                const nlohmann::json& args);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  GtkShellOptions options_;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;
  GMainLoop* loop_ = nullptr;  // owned; made by run()
  std::thread::id loop_thread_;
  int exit_code_ = 0;
  uint64_t page_serial_ = 0;
};

}  // namespace velk::shell
