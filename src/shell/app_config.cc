#include "shell/app_config.h"

namespace velk::shell {

WindowConfig main_window_spec() {
  WindowConfig config;
  config.label = kMainLabel;
  config.title = kProductName;
  return config;
}

WindowConfig game_log_window_spec() {
  WindowConfig config;
  config.label = kGameLogsLabel;
  config.title = "VELK Launcher — логи игры";
  return config;
}

std::string content_security_policy() {
  // The asset and IPC "origins" are the application's own: pictures come from the embedded
  // table and calls travel through the script-message handler, never through a request.
  const std::string origin(kOrigin);
  return "default-src 'self'; img-src 'self' asset: " + origin +
         " data: https:; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src 'self' ipc: " +
         origin + " https:; script-src 'self'";
}

bool is_application_uri(std::string_view uri) {
  // The origin must end exactly where the path begins: "velk://localhost.example/" and
  // "velk://localhost:8080/" are other origins.
  if (uri.substr(0, kOrigin.size()) != kOrigin) return false;
  if (uri.size() == kOrigin.size()) return true;
  const char next = uri[kOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace velk::shell
