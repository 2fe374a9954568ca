#include "downloader/locks.h"

#include <unistd.h>

#include <thread>

namespace velk {
namespace {

std::string io_text(int error) {
  return filesystem_error_from_errno(error).detail;
}

Result<HeldLock> write_holder(HeldLock file) {
  int error = 0;
  if (!platform::replace_content(file.get(), std::to_string(::getpid()), &error))
    return unexpected(filesystem_error_from_errno(error));
  return file;
}

}  // namespace

Result<HeldLock> lock_profile(const std::string& path) {
  int error = 0;
  HeldLock file = platform::open_lock_file(path, &error);
  if (!file.valid())
    return unexpected(LauncherError::filesystem("Не удалось открыть lock профиля: " + io_text(error)));
  switch (platform::try_lock_exclusive(file.get(), &error)) {
    case platform::LockAttempt::Locked:
      return write_holder(std::move(file));
    case platform::LockAttempt::HeldElsewhere:
      return unexpected(LauncherError::filesystem(
          "Профиль уже обновляется в другом окне лаунчера. Закройте второй лаунчер и попробуйте снова."));
    case platform::LockAttempt::Failed:
      break;
  }
  return unexpected(
      LauncherError::filesystem("Не удалось заблокировать профиль для обновления: " + io_text(error)));
}

Result<HeldLock> lock_java_runtime(const std::string& path, JavaLockTiming timing) {
  int error = 0;
  HeldLock file = platform::open_lock_file(path, &error);
  if (!file.valid())
    return unexpected(LauncherError::filesystem("Не удалось открыть lock Java: " + io_text(error)));
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    switch (platform::try_lock_exclusive(file.get(), &error)) {
      case platform::LockAttempt::Locked:
        return write_holder(std::move(file));
      case platform::LockAttempt::Failed:
        return unexpected(
            LauncherError::filesystem("Не удалось заблокировать Java runtime: " + io_text(error)));
      case platform::LockAttempt::HeldElsewhere:
        break;
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (waited >= timing.give_up_after)
      return unexpected(LauncherError::filesystem("Другая копия лаунчера слишком долго подготавливает Java"));
    std::this_thread::sleep_for(timing.retry_pause);
  }
}

}  // namespace velk
