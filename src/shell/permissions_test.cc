#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace velk::shell {
namespace {

TEST(Permissions, ThePageWindowsMayCallWhatThePageUses) {
  const char* used[] = {
      "window.minimize",       "window.close",           "window.hide",  "window.show",    "window.set_focus",
      "window.start_dragging", "window.toggle_maximize", "event.listen", "event.unlisten", "app.version",
      "window.is_visible"};
  for (const char* label : {"main", "game-logs"}) {
    for (const char* name : used) {
      const auto operation = shell_operation_named(name);
      ASSERT_TRUE(operation) << name;
      EXPECT_TRUE(window_may(label, *operation)) << label << " " << name;
    }
  }
}

TEST(Permissions, OperationsOutsideTheGrantAreRefusedEverywhere) {
  for (const char* label : {"main", "game-logs", "other"}) {
    EXPECT_FALSE(window_may(label, ShellOperation::kSetTitle)) << label;
    EXPECT_FALSE(window_may(label, ShellOperation::kSetSize)) << label;
  }
}

TEST(Permissions, OtherLabelsMayCallNothing) {
  for (const char* label : {"", "Main", "main ", "game-log", "settings"})
    for (int op = 0; op <= static_cast<int>(ShellOperation::kAutomationTrustCertificate); ++op)
      EXPECT_FALSE(window_may(label, static_cast<ShellOperation>(op))) << label << " " << op;
}

TEST(Permissions, UnknownOperationNamesAreNotOperations) {
  for (const char* name : {"", "window", "window.Minimize", "minimize", "window.minimize ", "fs.read"})
    EXPECT_FALSE(shell_operation_named(name)) << name;
}

}  // namespace
}  // namespace velk::shell
