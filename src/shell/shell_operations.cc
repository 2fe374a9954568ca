// The shell's own operations, as the page calls them through the bridge. Each acts on the
// calling page's own window; the permission table has been checked before.
#include <gtk/gtk.h>

#include <thread>

#include "shell/gtk_shell.h"
#include "shell/shell_window.h"

namespace velk::shell {

using Json = nlohmann::json;

Expected<Json, std::string> GtkShell::perform(ShellWindow& window, ShellOperation operation,
                                              const Json& args) {
  GtkWindow* gtk = window.window();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(gtk));
  const Json done = nullptr;
  switch (operation) {
    case ShellOperation::kMinimize:
      gtk_window_iconify(gtk);
      return done;
    case ShellOperation::kClose:
      gtk_window_close(gtk);  // the window is dropped once GTK has destroyed it
      return done;
    case ShellOperation::kHide:
      gtk_widget_hide(GTK_WIDGET(gtk));
      return done;
    case ShellOperation::kShow:
      gtk_widget_show(GTK_WIDGET(gtk));
      return done;
    case ShellOperation::kSetFocus:
      gtk_window_present(gtk);
      return done;
    case ShellOperation::kStartDragging:
      if (auto started = window.start_dragging(); !started) return unexpected(started.error());
      return done;
    case ShellOperation::kToggleMaximize:
      window.toggle_maximize();
      return done;
    case ShellOperation::kIsVisible:
      return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk))));
    case ShellOperation::kIsMinimized:
      return Json(surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0);
    case ShellOperation::kIsMaximized:
      return Json(static_cast<bool>(gtk_window_is_maximized(gtk)));
    case ShellOperation::kIsFocused:
      return Json(static_cast<bool>(gtk_window_is_active(gtk)));
    case ShellOperation::kSetTitle: {
      const auto title = args.find("title");
      if (title == args.end() || !title->is_string()) return unexpected(std::string("a title is needed"));
      gtk_window_set_title(gtk, title->get_ref<const std::string&>().c_str());
      return done;
    }
    case ShellOperation::kSetSize:
      return unexpected(std::string("the window's size is fixed"));
    case ShellOperation::kListen: {
      const auto event = args.find("event");
      if (event == args.end() || !event->is_string())
        return unexpected(std::string("an event name is needed"));
      return Json(window.add_listener(event->get<std::string>()));
    }
    case ShellOperation::kUnlisten: {
      const auto id = args.find("id");
      if (id == args.end() || !id->is_number_integer())
        return unexpected(std::string("a listener id is needed"));
      window.remove_listener(id->get<int>());
      return done;
    }
    case ShellOperation::kAppVersion:
      return Json(kVersion);
    case ShellOperation::kAppName:
      return Json(kProductName);
    case ShellOperation::kAutomationEmit: {
      if (!options_.automation) return unexpected(std::string("available only under automation"));
      const auto event = args.find("event");
      if (event == args.end() || !event->is_string())
        return unexpected(std::string("an event name is needed"));
      // From another thread, as the back end's tasks emit.
      std::thread([this, name = event->get<std::string>(), payload = args.value("payload", Json())] {
        emit(name, payload);
      }).detach();
      return done;
    }
    case ShellOperation::kAutomationTrustCertificate: {
      if (!options_.automation) return unexpected(std::string("available only under automation"));
      const auto host = args.find("host");
      const auto pem = args.find("pem");
      if (host == args.end() || !host->is_string() || pem == args.end() || !pem->is_string())
        return unexpected(std::string("a host and a PEM certificate are needed"));
      g_autoptr(GError) error = nullptr;
      GTlsCertificate* certificate =
          g_tls_certificate_new_from_pem(pem->get_ref<const std::string&>().c_str(), -1, &error);
      if (!certificate) return unexpected(std::string("not a certificate: ") + error->message);
      webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate,
                                                        host->get_ref<const std::string&>().c_str());
      g_object_unref(certificate);
      return done;
    }
  }
  return unexpected(std::string("unknown shell operation"));
}

}  // namespace velk::shell
