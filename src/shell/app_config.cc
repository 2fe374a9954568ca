#include "shell/app_config.h"

namespace velk::shell {

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = kMainLabel;
  spec.title = kProductName;
  return spec;
}

WindowSpec game_log_window_spec() {
  WindowSpec spec;
  spec.label = kGameLogsLabel;
  spec.title = "VELK Launcher — логи игры";
  return spec;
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
