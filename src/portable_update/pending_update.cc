#include "portable_update/pending_update.h"

#include <utility>

namespace velk {

void PendingUpdate::replace(std::optional<PortableUpdate> update) {
  std::lock_guard lock(mutex_);
  slot_ = std::move(update);
}

std::optional<PortableUpdate> PendingUpdate::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(slot_, std::nullopt);
}

}  // namespace velk
