#include "app/diagnostics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/recording_events.h"

namespace velk {
namespace {

TEST(RecordDiagnosticEvent, LogsOneInfoLine) {
  const struct {
    const char* code;
    const char* operation;
    const char* outcome;
    std::optional<uint64_t> elapsed_ms;
    std::optional<uint16_t> status;
    const char* message;
  } cases[] = {
      {"VL-API-101", "profile_manifest", "ok", 12, std::nullopt,
       "[VL-API-101] source=webview operation=profile_manifest outcome=ok elapsed_ms=12 status=0"},
      {"VL-", "a", "b", std::nullopt, 503,
       "[VL-] source=webview operation=a outcome=b elapsed_ms=0 status=503"},
      {"VL-UI_x-9", "Sync-Files_2", "timed_out", 18446744073709551615u, 65535,
       "[VL-UI_x-9] source=webview operation=Sync-Files_2 outcome=timed_out elapsed_ms=18446744073709551615 "
       "status=65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    testing::RecordingLog log;
    ASSERT_TRUE(record_diagnostic_event(c.code, c.operation, c.outcome, c.elapsed_ms, c.status));
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("INFO velk_launcher_lib ") + c.message});
  }
}

TEST(RecordDiagnosticEvent, RefusesMalformedFieldsAndLogsNothing) {
  const std::string code32 = "VL-" + std::string(29, 'A');
  const std::string operation48(48, 'o');
  const std::string outcome32(32, 'x');
  // The longest values are accepted...
  {
    testing::RecordingLog log;
    EXPECT_TRUE(record_diagnostic_event(code32, operation48, outcome32, std::nullopt, std::nullopt));
    EXPECT_EQ(log.lines().size(), 1u);
  }
  // ...and each of these is refused.
  const struct {
    std::string code, operation, outcome;
  } cases[] = {
      {"vl-API-101", "op", "ok"},
      {"VL API", "op", "ok"},
      {"VL", "op", "ok"},
      {"", "op", "ok"},
      {code32 + "A", "op", "ok"},
      {"VL-API-101", "", "ok"},
      {"VL-API-101", operation48 + "o", "ok"},
      {"VL-API-101", "op", ""},
      {"VL-API-101", "op", outcome32 + "x"},
      {"VL-API-\xC3\xA9", "op", "ok"},
      {"VL-API-101", "op\n", "ok"},
      {"VL-API-101", "op", "ok status=1"},
      {"VL-API-101", "profile.manifest", "ok"},
      {"VL-API-101", std::string("op\0x", 4), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " | " + c.operation + " | " + c.outcome);
    testing::RecordingLog log;
    const Status recorded = record_diagnostic_event(c.code, c.operation, c.outcome, 1, 2);
    ASSERT_FALSE(recorded);
    EXPECT_EQ(display_text(recorded.error()), "Некорректный манифест: Некорректное событие диагностики");
    EXPECT_TRUE(log.lines().empty());
  }
}

}  // namespace
}  // namespace velk
