// The application-wide buffer of the running game's recent output lines.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/event_sink.h"

namespace velk {

struct GameLogLine {
  std::string stream;  // "stdout" or "stderr"
  std::string line;    // without its line end

  bool operator==(const GameLogLine&) const = default;
};

// The JSON form: `stream`, then `line` (the payload of `minecraft-log`).
EventPayload game_log_line_json(const GameLogLine& line);
// That form as compact text, {"stream":...,"line":...}; bytes that are no UTF-8 become U+FFFD.
std::string serialize_game_log_line(const GameLogLine& line);

// At most 2000 lines, oldest dropped first, behind one lock. An operation that
// fails while holding the lock leaves it unusable: appends then drop their
// line, clearing does nothing and snapshots are empty.
class GameLogState {
 public:
  static constexpr size_t kCapacity = 2000;

  void push(GameLogLine line);
  void clear();
  // The lines oldest first; the lock is held only while copying.
  std::vector<GameLogLine> snapshot() const;
  // The snapshot as a compact JSON array of GameLogLine objects.
  std::string snapshot_json() const;

  // For tests: marks the lock unusable, as a failed holder would.
  void poison_for_test();

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::vector<GameLogLine> ring_;  // circular once full
  size_t oldest_ = 0;              // index of the oldest line in ring_
};

}  // namespace velk
