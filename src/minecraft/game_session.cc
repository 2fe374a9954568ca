#include "minecraft/game_session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace velk {
namespace {

void emit(GameSession& session, std::string_view event, const EventPayload& payload) {
  if (session.events) session.events->emit(event, payload);
}

using Clock = std::chrono::steady_clock;

// A periodic check's ticks, at every period from the watcher's start. A tick
// missed while the watcher was busy is skipped, not made up: taking a late
// tick moves the next one to the first point of the schedule after now.
struct CheckSchedule {
  Clock::time_point start;
  Clock::duration period;
  Clock::time_point due;  // the tick waiting to be taken

  CheckSchedule(Clock::time_point from, std::chrono::milliseconds interval)
      // A zero period would tick without end: the shortest is one millisecond.
      : start(from), period(std::max(interval, std::chrono::milliseconds(1))), due(from + period) {}

  void take(Clock::time_point now) { due = start + ((now - start) / period + 1) * period; }
};

// The due check whose tick has waited longest, so that neither starves the
// other however long a pass takes; on a tie the full check, which covers the
// quick one. Null when neither is due.
CheckSchedule* next_due(CheckSchedule& quick, CheckSchedule& full, Clock::time_point now) {
  CheckSchedule* first = quick.due < full.due ? &quick : &full;
  return first->due <= now ? first : nullptr;
}

// How long to wait for a tick due at `due`; nothing when it is due already.
timespec until(Clock::time_point due, Clock::time_point now) {
  const auto wait =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(due - now, Clock::duration{}));
  return {static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
}

// One check; a failed check is the marker alone.
PathList check_findings(GameSession& session, const ProtectedFilesIndex& index, bool full_check) {
  auto findings = enforce_protected_files(session.profile_directory, index, full_check, *session.pool);
  if (!findings) return {kProtectedFilesMarker};
  return *findings;
}

void report_tampering(GameSession& session, PathList paths) {
  sort_paths_without_repeats(paths);
  emit(session, "protected-files-changed", protected_files_changed_payload(paths, true));
}

// A batch arrived: the game ends before anything is checked.
void handle_change_batch(GameSession& session, const ProtectedFilesIndex& index, PathList paths) {
  session.process.terminate();
  const PathList drained = drain_changed_paths(session.watch->changes);
  paths.insert(paths.end(), drained.begin(), drained.end());
  const PathList findings = check_findings(session, index, true);
  paths.insert(paths.end(), findings.begin(), findings.end());
  report_tampering(session, std::move(paths));
}

// Runs until the game exits or has been ended after a finding.
void watch_protected_files(GameSession& session) {
  const ProtectedFilesIndex index = index_protected_files(session.manifest, session.disabled);
  const Clock::time_point started = Clock::now();
  CheckSchedule quick(started, session.intervals.quick);
  CheckSchedule full(started, session.intervals.full);
  ChangeReceiver* changes = session.watch ? &session.watch->changes : nullptr;
  while (true) {
    pollfd fds[2] = {{session.process.pidfd(), POLLIN, 0}, {changes ? changes->ready_fd() : -1, POLLIN, 0}};
    const timespec timeout = until(std::min(quick.due, full.due), Clock::now());
    if (::ppoll(fds, 2, &timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      session.process.terminate();  // play can no longer be watched
      return report_tampering(session, {kProtectedFilesMarker});
    }
    if (fds[0].revents != 0) return;  // the exit goes first
    if (fds[1].revents != 0) {
      if (auto batch = changes->try_receive()) return handle_change_batch(session, index, std::move(*batch));
      if (changes->closed()) {
        // The watcher is gone: play is no longer watched.
        session.process.terminate();
        return report_tampering(session, {kProtectedFilesMarker});
      }
      continue;
    }
    const Clock::time_point now = Clock::now();
    CheckSchedule* due = next_due(quick, full, now);
    if (!due) continue;
    due->take(now);
    PathList findings = check_findings(session, index, due == &full);
    if (findings.empty()) continue;
    session.process.terminate();
    return report_tampering(session, std::move(findings));
  }
}

}  // namespace

EventPayload minecraft_exited_payload(std::optional<int32_t> exit_code) {
  return {{"exitCode", exit_code ? EventPayload(*exit_code) : EventPayload(nullptr)}};
}

void HeldEvents::emit(std::string_view event, const EventPayload& payload) {
  std::lock_guard lock(mutex_);
  if (held_) {
    queue_.emplace_back(std::string(event), payload);
    return;
  }
  if (target_) target_->emit(event, payload);
}

void HeldEvents::release() {
  std::lock_guard lock(mutex_);
  if (target_)
    for (const auto& [event, payload] : queue_) target_->emit(event, payload);
  queue_.clear();
  held_ = false;
}

void watch_game_session(GameSession session) {
  if (session.manifest.updatePolicy.verifyWhileRunning) watch_protected_files(session);
  const std::optional<int32_t> code = session.process.wait();
  session.watch.reset();
  emit(session, "minecraft-exited", minecraft_exited_payload(code));
  if (session.stdout_reader.joinable()) session.stdout_reader.join();
  if (session.stderr_reader.joinable()) session.stderr_reader.join();
  session.counted = PlayActivityHold();
}

}  // namespace velk
