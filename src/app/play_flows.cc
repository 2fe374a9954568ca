#include "app/play_flows.h"

namespace velk {

LauncherError leaving_for_update_error() {
  return LauncherError::launcher_update(
      "лаунчер перезапускается, чтобы установить обновление; запустите игру после перезапуска");
}

Status PagePlayFlows::begin() {
  VELK_TRY(hold());
  std::lock_guard lock(mutex_);
  notice_.reset();
  return {};
}

Status PagePlayFlows::hold() {
  auto hold = PlayActivityHold::try_begin(activity_);
  if (!hold) return unexpected(leaving_for_update_error());
  std::lock_guard lock(mutex_);
  holds_.push_back(std::move(*hold));
  return {};
}

void PagePlayFlows::end(std::optional<std::string> notice) {
  PlayActivityHold ended;  // released after the lock, like every hold below
  std::lock_guard lock(mutex_);
  if (holds_.empty()) return;
  // Kept before the hold goes: an update that waits for it reads the notice next.
  if (notice) notice_ = std::move(notice);
  ended = std::move(holds_.back());
  holds_.pop_back();
}

std::optional<std::string> PagePlayFlows::notice() const {
  std::lock_guard lock(mutex_);
  return notice_;
}

void PagePlayFlows::end_all() {
  std::vector<PlayActivityHold> ended;
  std::lock_guard lock(mutex_);
  ended.swap(holds_);
}

}  // namespace velk
