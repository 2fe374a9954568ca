// The watch over a running game: its exit, and with verification while running
// the protected files, ending the game when they are tampered with.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/event_sink.h"
#include "base/play_activity.h"
#include "downloader/blocking_pool.h"
#include "downloader/optional_files.h"
#include "manifest_trust/manifest.h"
#include "minecraft/game_process.h"
#include "minecraft/protected_files.h"

namespace velk {

// Holds the events of one game session until release(), then passes them,
// and every later one, to `target` in order. Delivery after release never waits
// for the queue of another thread's emit beyond one lock.
class HeldEvents : public EventSink {
 public:
  explicit HeldEvents(EventSink* target) : target_(target) {}
  void emit(std::string_view event, const EventPayload& payload) override;
  // Delivers what is held and stops holding.
  void release();

 private:
  EventSink* target_;
  std::mutex mutex_;
  bool held_ = true;
  std::deque<std::pair<std::string, EventPayload>> queue_;
};

// How often a session with verification while running checks the protected files.
struct SessionCheckIntervals {
  std::chrono::milliseconds quick{1000};  // the quarantine pass alone
  std::chrono::milliseconds full{30000};  // the quarantine pass and the full comparison
};

// What the session watcher takes over from the start step.
struct GameSession {
  // Counted from the hand-over to its watcher until the watcher has ended; first, so that a
  // dropped session is counted until its last member goes.
  PlayActivityHold counted;
  GameProcess process;
  std::string profile_directory;
  ProfileManifest manifest;
  DisabledSet disabled;
  std::optional<ProtectedFilesWatch> watch;  // absent without protected directories
  std::shared_ptr<EventSink> events;         // may be null
  BlockingPool* pool = nullptr;              // for the checks; must outlive the session
  SessionCheckIntervals intervals;
  std::thread stdout_reader;
  std::thread stderr_reader;
};

// The `minecraft-exited` payload: `exitCode`, or null when waiting for the exit failed.
EventPayload minecraft_exited_payload(std::optional<int32_t> exit_code);

// Waits for the game's exit; with the manifest's verifyWhileRunning, meanwhile
// checks the protected files (the quarantine pass and the full check at the
// session's intervals, the full check on every change batch) and ends the game
// on a finding or a failure, emitting `protected-files-changed` with
// `terminated` true. Then drops the watch, emits `minecraft-exited`, joins both
// readers and ends its count. Blocks: run it on its own thread.
void watch_game_session(GameSession session);

}  // namespace velk
