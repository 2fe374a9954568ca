#include "minecraft/game_session.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace velk {
namespace {

using platform::UniqueFd;

void emit(GameSession& session, std::string_view event, const EventPayload& payload) {
  if (session.events) session.events->emit(event, payload);
}

// A periodic timer whose first tick is one period from now; missed ticks add up
// in one read, so they are skipped rather than made up. Invalid when unavailable.
UniqueFd periodic_timer(std::chrono::milliseconds interval) {
  UniqueFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!timer.valid()) return timer;
  // A zero interval would disarm the timer: the shortest period is one millisecond.
  const auto ms = std::max<int64_t>(interval.count(), 1);
  itimerspec period{};
  period.it_interval.tv_sec = static_cast<time_t>(ms / 1000);
  period.it_interval.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  period.it_value = period.it_interval;
  if (::timerfd_settime(timer.get(), 0, &period, nullptr) != 0) timer.reset();
  return timer;
}

void take_ticks(int timer) {
  uint64_t ticks = 0;
  [[maybe_unused]] const ssize_t n = ::read(timer, &ticks, sizeof ticks);
}

// One check; a failed check is the marker alone.
PathList check_findings(GameSession& session, bool full_check) {
  auto findings = enforce_protected_files(session.profile_directory, session.manifest, session.disabled,
                                          full_check, *session.pool);
  if (!findings) return {kProtectedFilesMarker};
  return *findings;
}

void report_tampering(GameSession& session, PathList paths) {
  sort_paths_without_repeats(paths);
  emit(session, "protected-files-changed", protected_files_changed_payload(paths, true));
}

// A batch arrived: the game ends before anything is checked.
void handle_change_batch(GameSession& session, PathList paths) {
  session.process.terminate();
  const PathList drained = drain_changed_paths(session.watch->changes);
  paths.insert(paths.end(), drained.begin(), drained.end());
  const PathList findings = check_findings(session, true);
  paths.insert(paths.end(), findings.begin(), findings.end());
  report_tampering(session, std::move(paths));
}

// Runs until the game exits or has been ended after a finding.
void watch_protected_files(GameSession& session) {
  UniqueFd quick = periodic_timer(session.intervals.quick);
  UniqueFd full = periodic_timer(session.intervals.full);
  if (!quick.valid() || !full.valid()) {
    session.process.terminate();
    report_tampering(session, {kProtectedFilesMarker});
    return;
  }
  ChangeReceiver* changes = session.watch ? &session.watch->changes : nullptr;
  while (true) {
    pollfd fds[4] = {{session.process.pidfd(), POLLIN, 0},
                     {changes ? changes->ready_fd() : -1, POLLIN, 0},
                     {quick.get(), POLLIN, 0},
                     {full.get(), POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      session.process.terminate();  // play can no longer be watched
      return report_tampering(session, {kProtectedFilesMarker});
    }
    if (fds[0].revents != 0) return;  // the exit goes first
    if (fds[1].revents != 0) {
      if (auto batch = changes->try_receive()) return handle_change_batch(session, std::move(*batch));
      if (changes->closed()) {
        // The watcher is gone: play is no longer watched.
        session.process.terminate();
        return report_tampering(session, {kProtectedFilesMarker});
      }
      continue;
    }
    const bool full_check = fds[2].revents == 0;
    take_ticks(full_check ? full.get() : quick.get());
    PathList findings = check_findings(session, full_check);
    if (findings.empty()) continue;
    session.process.terminate();
    return report_tampering(session, std::move(findings));
  }
}

}  // namespace

RunningSessionCount::RunningSessionCount(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
  if (count_) ++*count_;
}

RunningSessionCount::~RunningSessionCount() {
  if (count_) --*count_;
}

RunningSessionCount& RunningSessionCount::operator=(RunningSessionCount&& other) noexcept {
  if (this != &other) {
    if (count_) --*count_;
    count_ = std::move(other.count_);
  }
  return *this;
}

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
  session.counted = RunningSessionCount();
}

}  // namespace velk
