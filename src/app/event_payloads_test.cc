// The payloads of the events the page receives, as they are sent: exact text, members in the
// order their definitions give.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "downloader/progress.h"
#include "minecraft/game_log_state.h"
#include "minecraft/game_output.h"
#include "minecraft/game_session.h"
#include "minecraft/protected_files.h"
#include "portable_update/download.h"
#include "testing/recording_events.h"

namespace velk {
namespace {

TEST(EventPayloads, AreSentWithTheirMembersInOrder) {
  struct Case {
    const char* event;
    std::function<void(EventSink&)> send;
    const char* text;
  };
  const Case cases[] = {
      {"launcher-progress",
       [](EventSink& sink) { emit_sync_progress(&sink, "downloading", "mods/a.jar", 10, 20, 1, 2); },
       R"({"stage":"downloading","currentFile":"mods/a.jar","completedBytes":10,"totalBytes":20,)"
       R"("completedFiles":1,"totalFiles":2})"},
      {"launcher-progress",
       [](EventSink& sink) {
         emit_progress(&sink, {"minecraft-ready", std::nullopt, 5, 6, 3, 4, 7});
       },
       R"({"stage":"minecraft-ready","currentFile":null,"completedBytes":5,"totalBytes":6,"completedFiles":3,)"
       R"("totalFiles":4,"bytesPerSecond":7})"},
      {"minecraft-log",
       [](EventSink& sink) {
         emit_game_log_line(&sink, {"stderr", "a \"b\" в"});
       },
       R"({"stream":"stderr","line":"a \"b\" в"})"},
      {"minecraft-exited",
       [](EventSink& sink) { sink.emit("minecraft-exited", minecraft_exited_payload(-2)); },
       R"({"exitCode":-2})"},
      {"minecraft-exited",
       [](EventSink& sink) { sink.emit("minecraft-exited", minecraft_exited_payload(std::nullopt)); },
       R"({"exitCode":null})"},
      {"protected-files-changed",
       [](EventSink& sink) {
         sink.emit("protected-files-changed",
                   protected_files_changed_payload({"mods/z.jar", "config/a"}, true));
       },
       R"({"paths":["config/a","mods/z.jar"],"terminated":true})"},
      {"launcher-update-progress",
       [](EventSink& sink) { sink.emit("launcher-update-progress", update_progress_payload(4096, 10000)); },
       R"({"downloaded":4096,"total":10000})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::RecordingEvents events;
    c.send(events);
    const auto sent = events.events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, c.event);
    EXPECT_EQ(sent[0].text, c.text);
  }
  // The game-log answer uses the same form as the event.
  EXPECT_EQ(serialize_game_log_line({"stdout", "x"}), R"({"stream":"stdout","line":"x"})");
}

}  // namespace
}  // namespace velk
