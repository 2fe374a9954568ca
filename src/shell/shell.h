// The desktop shell as the application sees it: windows by label, the event loop, events to
// every window, work carried to the event-loop thread, and the orderly exit.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "base/expected.h"
#include "shell/app_config.h"

namespace velk::shell {

// Errors of the shell are its own texts, shown to the page or wrapped by the caller.
using ShellStatus = Expected<void, std::string>;

class Shell : public EventSink {
 public:
  ~Shell() override = default;

  /// Builds a window with a web view showing the embedded page. Fails when the label is
  /// taken or the window cannot be built. REQUIRES: on the event-loop thread.
  virtual ShellStatus create_window(const WindowConfig& config) = 0;
  /// Whether a window with this label is open. REQUIRES: on the event-loop thread.
  virtual bool has_window(std::string_view label) = 0;
  /// Shows, focuses or closes the window; fails when no window has the label.
  /// REQUIRES: on the event-loop thread.
  virtual ShellStatus show_window(std::string_view label) = 0;
  virtual ShellStatus focus_window(std::string_view label) = 0;
  virtual ShellStatus close_window(std::string_view label) = 0;

  /// Runs `work` on the event-loop thread, later; callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  /// Whether the caller is on the event-loop thread.
  virtual bool on_loop_thread() const = 0;

  /// Runs the event loop: creates `main`, then calls `on_ready`; a failure of it ends the loop
  /// at once with code 1 after its text on standard error. Answers the exit code once the last
  /// window has closed or exit() was asked for.
  virtual int run(const std::function<ShellStatus()>& on_ready) = 0;
  /// Closes every window and ends the loop with `code`; callable from any thread.
  virtual void exit(int code) = 0;
};

}  // namespace velk::shell
