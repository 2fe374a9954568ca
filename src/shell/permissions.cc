#include "shell/permissions.h"

#include <array>
#include <utility>

#include "shell/app_config.h"

namespace velk::shell {
namespace {

constexpr std::array<std::pair<std::string_view, ShellOperation>, 19> kOperations{{
    {"window.minimize", ShellOperation::kMinimize},
    {"window.close", ShellOperation::kClose},
    {"window.hide", ShellOperation::kHide},
    {"window.show", ShellOperation::kShow},
    {"window.set_focus", ShellOperation::kSetFocus},
    {"window.start_dragging", ShellOperation::kStartDragging},
    {"window.toggle_maximize", ShellOperation::kToggleMaximize},
    {"window.is_visible", ShellOperation::kIsVisible},
    {"window.is_minimized", ShellOperation::kIsMinimized},
    {"window.is_maximized", ShellOperation::kIsMaximized},
    {"window.is_focused", ShellOperation::kIsFocused},
    {"window.set_title", ShellOperation::kSetTitle},
    {"window.set_size", ShellOperation::kSetSize},
    {"event.listen", ShellOperation::kListen},
    {"event.unlisten", ShellOperation::kUnlisten},
    {"app.version", ShellOperation::kAppVersion},
    {"app.name", ShellOperation::kAppName},
    {"automation.emit", ShellOperation::kAutomationEmit},
    {"automation.trust_certificate", ShellOperation::kAutomationTrustCertificate},
}};

// The page's grant: the default queries and toggles, plus the six window operations the title
// bar and the launcher screen use. Changing the title or the size is not part of it.
bool in_page_grant(ShellOperation operation) {
  switch (operation) {
    case ShellOperation::kSetTitle:
    case ShellOperation::kSetSize:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::optional<ShellOperation> shell_operation_named(std::string_view name) {
  for (const auto& [known, operation] : kOperations)
    if (known == name) return operation;
  return std::nullopt;
}

bool window_may(std::string_view label, ShellOperation operation) {
  if (label != kMainLabel && label != kGameLogsLabel) return false;
  return in_page_grant(operation);
}

}  // namespace velk::shell
