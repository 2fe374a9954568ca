// PendingUpdate: the newer update found by the last successful check.
#pragma once

#include <mutex>
#include <optional>

#include "portable_update/update_record.h"

namespace velk {

// Lives for the whole process, empty at start. The lock is held only while the
// slot is replaced or taken; no network call or check runs under it.
class PendingUpdate {
 public:
  /// Puts `update` in the slot, or empties it for nullopt.
  void replace(std::optional<PortableUpdate> update);
  /// The held record, leaving the slot empty.
  std::optional<PortableUpdate> take();

 private:
  std::mutex mutex_;
  std::optional<PortableUpdate> slot_;
};

}  // namespace velk
