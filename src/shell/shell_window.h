// One window of the shell: a frameless GTK window holding a web view that shows the embedded
// page and carries its bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "downloader/random_uuid.h"
#include "shell/app_config.h"
#include "shell/gobject_ptr.h"
#include "shell/shell.h"

namespace velk::shell {

class GtkShell;

class ShellWindow {
 public:
  /// Builds the window and starts loading the entry page. REQUIRES: on the event-loop thread.
  static std::unique_ptr<ShellWindow> create(GtkShell& shell, WebKitWebContext* context,
                                             const WindowConfig& config, bool automation);
  /// Destroys the GTK window unless it is already gone.
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const WindowConfig& config() const { return config_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  // The serial of the page the view shows now; answers meant for an earlier page are dropped.
  uint64_t page() const { return page_; }

  /// Hands one bridge message (JSON text) to the page.
  void deliver(const std::string& message);

  int add_listener(std::string event);
  void remove_listener(int id);
  bool listens(std::string_view event) const;

  /// Starts moving the window with the mouse button that is held down on the view.
  ShellStatus start_dragging();
  void toggle_maximize();

 private:
  ShellWindow(GtkShell& shell, WindowConfig config);
  void build(WebKitWebContext* context, bool automation);
  void disconnect();  // leaves the GTK objects alone from now on

  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer);

  GtkShell& shell_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;    // owned by GTK; null once destroyed
  WebKitWebView* view_ = nullptr;  // a child of window_
  GObjectPtr<WebKitUserContentManager> content_;
  // Put in front of every call by the bridge script; a message without it is not the page's.
  const std::string bridge_key_ = random_uuid_v4();
  uint64_t page_ = 0;
  // A page whose web process ended is loaded again once; ending again while that load runs or
  // just after it closes the window instead of looping.
  bool reloading_ = false;
  gint64 reloaded_at_ = -1;               // monotonic µs when the last reload finished loading; -1: none yet
  std::map<int, std::string> listeners_;  // listener id → event name, for the page shown now
  int next_listener_ = 1;
  // The last primary-button press on the view, for a drag that the page asks for just after it.
  struct Press {
    bool held = false;
    int button = 0;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;
};

}  // namespace velk::shell
