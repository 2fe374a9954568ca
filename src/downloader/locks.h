// Lock files that keep two launchers from synchronising one profile or
// provisioning one Java runtime at the same time.
#pragma once

#include <chrono>
#include <string>

#include "manifest_trust/error.h"
#include "platform/file_lock.h"

namespace velk {

// A held lock: the open lock file. Closing it (destruction) releases the lock.
using HeldLock = platform::UniqueFd;

// Takes the profile lock at once or fails; never waits for another holder.
Result<HeldLock> lock_profile(const std::string& path);

struct JavaLockTiming {
  std::chrono::seconds give_up_after{600};
  std::chrono::milliseconds retry_pause{250};
};

// Takes the Java runtime lock, waiting for another holder for up to ten minutes.
Result<HeldLock> lock_java_runtime(const std::string& path, JavaLockTiming timing = {});

}  // namespace velk
