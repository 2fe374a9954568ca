#include "shell/shell_window.h"

#include <string>

#include "logging/log.h"
#include "shell/bridge_messages.h"
#include "shell/gtk_shell.h"
#include "shell/window_icon.h"

namespace velk::shell {
namespace {

// A web process that ends again this soon after its page was loaded again would only crash
// on and on; by then the player may well have seen the page come back.
constexpr gint64 kQuickDeathMicros = 10 * G_USEC_PER_SEC;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended on request";
  }
  return "ended";
}

}  // namespace

ShellWindow::ShellWindow(GtkShell& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

std::unique_ptr<ShellWindow> ShellWindow::create(GtkShell& shell, WebKitWebContext* context,
                                                 const WindowConfig& config, bool automation) {
  std::unique_ptr<ShellWindow> window(new ShellWindow(shell, config));
  window->build(context, automation);
  return window;
}

ShellWindow::~ShellWindow() {
  if (!window_) return;
  GtkWidget* widget = window_;
  disconnect();  // the destroy handler must not report a window that is being dropped
  gtk_widget_destroy(widget);
}

void ShellWindow::disconnect() {
  // The web view may outlive its window for a moment (pending script calls hold it).
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
  view_ = nullptr;
}

void ShellWindow::build(WebKitWebContext* context, bool automation) {
  content_ = adopt(webkit_user_content_manager_new());
  const std::string handler(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler(content_.get(), handler.c_str());
  g_signal_connect(content_.get(), ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);
  // Only the application's own top-level page gets the bridge.
  const std::string allowed = std::string(kOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(config_.label, bridge_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);

  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_.get(), "settings", settings.get(),
                                       "is-controlled-by-automation", automation, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // Without a web process the window keeps its last picture and its title bar does nothing.
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config_.title.c_str());
  gtk_window_set_decorated(window, config_.decorated);
  gtk_window_set_resizable(window, config_.resizable);
  gtk_window_set_default_size(window, config_.width, config_.height);
  gtk_widget_set_size_request(GTK_WIDGET(view_), config_.width, config_.height);
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = config_.width;
  geometry.min_height = geometry.max_height = config_.height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  if (config_.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_icon(window, window_icon().get());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  webkit_web_view_load_uri(view_, std::string(kEntryUri).c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(window);
}

void ShellWindow::deliver(const std::string& message) {
  if (!view_) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverFunctionBody.data(), static_cast<gssize>(kDeliverFunctionBody.size()),
      g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        // A page that is gone or reloading misses the message; nothing else can be done about it.
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
      },
      nullptr);
}

int ShellWindow::add_listener(std::string event) {
  const int id = next_listener_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

void ShellWindow::remove_listener(int id) {
  listeners_.erase(id);
}

bool ShellWindow::listens(std::string_view event) const {
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

ShellStatus ShellWindow::start_dragging() {
  if (!press_.held) return unexpected(std::string("no mouse button is held down on the window"));
  gtk_window_begin_move_drag(window(), press_.button, press_.x_root, press_.y_root, press_.time);
  press_.held = false;  // the window manager owns the pointer until the button is released
  return {};
}

void ShellWindow::toggle_maximize() {
  if (!config_.maximizable) return;  // a fixed-size window ignores the double press
  if (gtk_window_is_maximized(window()))
    gtk_window_unmaximize(window());
  else
    gtk_window_maximize(window());
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  window->disconnect();
  window->shell_.window_destroyed(window->config_.label);  // drops this object
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The page opens no windows: links leave through open_external_url.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A dropped file, a stray link or a redirect must never load a foreign page into a window
    // whose bridge reaches the refresh token and the game launch.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !is_application_uri(uri)) {
      log::warn(log::kTargetLib, "refused a navigation away from the application's page");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // the web view's default
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED && window->reloading_) {
    window->reloading_ = false;
    window->reloaded_at_ = g_get_monotonic_time();
    log::info(log::kTargetLib, "the page was loaded again in the window `" + window->config_.label + "`");
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: the old page's calls and listeners are void.
  window->page_ = window->shell_.next_page_serial();
  window->listeners_.clear();
}

void ShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  const std::string ended = std::string("the page's web process ") + termination_text(reason) +
                            " in the window `" + window->config_.label + "`";
  const bool again_at_once =
      window->reloading_ ||
      (window->reloaded_at_ >= 0 && g_get_monotonic_time() - window->reloaded_at_ < kQuickDeathMicros);
  if (again_at_once) {
    // As if the player had closed it: the launcher ends once no window is left.
    log::error(log::kTargetLib, ended + " again just after a reload; closing the window");
    (void)window->shell_.close_window(window->config_.label);
    return;
  }
  log::warn(log::kTargetLib, ended + "; reloading the page");
  window->reloading_ = true;
  webkit_web_view_load_uri(window->view_, std::string(kEntryUri).c_str());
}

void ShellWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // The origin gate. The message handler answers every frame of every page in the view, and
  // the view's address cannot tell which one posted; the key can: only the bridge script
  // holds it, and it runs in the top frame of the application's own page alone.
  const auto call = text ? strip_bridge_key(text, window->bridge_key_) : std::nullopt;
  if (!call) {
    log::warn(log::kTargetLib, "refused a bridge call from outside the application's page");
    return;
  }
  window->shell_.handle_call(*window, *call);
}

gboolean ShellWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& press = static_cast<ShellWindow*>(self)->press_;
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    press = {true, static_cast<int>(event->button), static_cast<int>(event->x_root),
             static_cast<int>(event->y_root), event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    press.held = false;
  }
  return FALSE;  // the page still sees the press
}

gboolean ShellWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The page needs no device, location or notification access.
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace velk::shell
