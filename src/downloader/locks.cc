#include "downloader/locks.h"

#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>

namespace velk {
namespace {

// The texts of one kind of lock: the failure to open its file and the failure of the lock itself.
struct LockTexts {
  const char* open;
  const char* lock;
};

// The I/O error's text naming the lock file, so a player can find the file in the way.
std::string io_text(int error, const std::string& path) {
  return filesystem_error_at(path, error).detail;
}

Result<HeldLock> write_holder(HeldLock file, const std::string& path) {
  int error = 0;
  if (!platform::replace_content(file.get(), std::to_string(::getpid()), &error))
    return unexpected(filesystem_error_at(path, error));
  return file;
}

// Asked each time another holder has the lock: an error ends the attempt, nothing tries again.
using OnHeld = std::function<std::optional<LauncherError>()>;

Result<HeldLock> take_lock(const std::string& path, const LockTexts& texts, const OnHeld& on_held) {
  // The path names another file when a launcher replaced a lock file with other names while
  // this one waited; the lock is then taken again on the file now there. Past the first turns
  // that counts as the lock being held elsewhere.
  for (int turn = 0;; ++turn) {
    int error = 0;
    HeldLock file = platform::open_lock_file(path, &error);
    if (!file.valid()) return unexpected(LauncherError::filesystem(texts.open + io_text(error, path)));
    for (bool locked = false; !locked;) {
      switch (platform::try_lock_exclusive(file.get(), &error)) {
        case platform::LockAttempt::Locked:
          locked = true;
          break;
        case platform::LockAttempt::HeldElsewhere:
          if (auto refusal = on_held()) return unexpected(*refusal);
          break;
        case platform::LockAttempt::Failed:
          return unexpected(LauncherError::filesystem(texts.lock + io_text(error, path)));
      }
    }
    switch (platform::settle_lock_file(path, &file, &error)) {
      case platform::LockFileCheck::Sole:
        return write_holder(std::move(file), path);
      case platform::LockFileCheck::Moved:
        if (turn >= 2)
          if (auto refusal = on_held()) return unexpected(*refusal);
        break;
      case platform::LockFileCheck::Failed:
        return unexpected(LauncherError::filesystem(texts.open + io_text(error, path)));
    }
  }
}

}  // namespace

Result<HeldLock> lock_profile(const std::string& path) {
  return take_lock(
      path, {"Не удалось открыть lock профиля: ", "Не удалось заблокировать профиль для обновления: "}, [] {
        return LauncherError::filesystem(
            "Профиль уже обновляется в другом окне лаунчера. Закройте второй лаунчер и "
            "попробуйте снова.");
      });
}

Result<HeldLock> lock_java_runtime(const std::string& path, JavaLockTiming timing) {
  const auto start = std::chrono::steady_clock::now();
  return take_lock(
      path, {"Не удалось открыть lock Java: ", "Не удалось заблокировать Java runtime: "},
      [&]() -> std::optional<LauncherError> {
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (waited >= timing.give_up_after)
          return LauncherError::filesystem("Другая копия лаунчера слишком долго подготавливает Java");
        std::this_thread::sleep_for(timing.retry_pause);
        return std::nullopt;
      });
}

}  // namespace velk
