#include "minecraft/game_log_state.h"

namespace velk {

EventPayload game_log_line_json(const GameLogLine& line) {
  return {{"stream", line.stream}, {"line", line.line}};
}

std::string serialize_game_log_line(const GameLogLine& line) {
  return game_log_line_json(line).dump(-1, ' ', false, EventPayload::error_handler_t::replace);
}

void GameLogState::push(GameLogLine line) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return;
  try {
    if (ring_.size() < kCapacity) {
      ring_.push_back(std::move(line));
    } else {
      ring_[oldest_] = std::move(line);
      oldest_ = (oldest_ + 1) % kCapacity;
    }
  } catch (...) {
    poisoned_ = true;
  }
}

void GameLogState::clear() {
  std::lock_guard lock(mutex_);
  if (poisoned_) return;
  ring_.clear();
  oldest_ = 0;
}

std::vector<GameLogLine> GameLogState::snapshot() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return {};
  std::vector<GameLogLine> lines;
  lines.reserve(ring_.size());
  // From the oldest line to the end of the storage, then from its start.
  for (size_t i = oldest_; i < ring_.size(); ++i) lines.push_back(ring_[i]);
  for (size_t i = 0; i < oldest_; ++i) lines.push_back(ring_[i]);
  return lines;
}

std::string GameLogState::snapshot_json() const {
  const std::vector<GameLogLine> lines = snapshot();
  std::string json = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) json += ',';
    json += serialize_game_log_line(lines[i]);
  }
  return json + "]";
}

void GameLogState::poison_for_test() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

}  // namespace velk
