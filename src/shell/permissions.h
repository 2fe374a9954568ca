// The shell's own operations that a page may call, and which window may call which.
#pragma once

#include <optional>
#include <string_view>

namespace velk::shell {

enum class ShellOperation {
  // Window operations, always on the calling page's own window.
  kMinimize,
  kClose,
  kHide,
  kShow,
  kSetFocus,
  kStartDragging,
  kToggleMaximize,  // the double press on a drag region
  kIsVisible,
  kIsMinimized,
  kIsMaximized,
  kIsFocused,
  kSetTitle,
  kSetSize,
  // Events.
  kListen,
  kUnlisten,
  // Application information.
  kAppVersion,
  kAppName,
  // Only under automation, for the window test: sends an event to every window; lets the
  // web view trust a test server's certificate for one host.
  kAutomationEmit,
  kAutomationTrustCertificate,
};

/// The operation a bridge call names ("window.minimize" for "shell:window.minimize"); nothing
/// for a name the shell does not know.
std::optional<ShellOperation> shell_operation_named(std::string_view name);

/// Whether the page in the window labelled `label` may call `operation`. Only `main` and
/// `game-logs` hold the grant; any other label may call nothing.
bool window_may(std::string_view label, ShellOperation operation);

}  // namespace velk::shell
