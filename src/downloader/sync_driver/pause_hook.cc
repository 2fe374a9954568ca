// With VELK_SYNC_DRIVER_PAUSE_MS=N in its environment, the driver waits N ms
// before every hard link and rename it makes, so a test that kills it can land
// between two placed files of a commit. The engine knows nothing of this: the
// driver's own link() and rename() stand in front of the C library's, which
// they then call.
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void pause_if_asked() {
  static const long pause_ms = [] {
    const char* text = std::getenv("VELK_SYNC_DRIVER_PAUSE_MS");
    return text ? std::strtol(text, nullptr, 10) : 0L;
  }();
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

template <class F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using TwoPathCall = int (*)(const char*, const char*);

}  // namespace

extern "C" int link(const char* from, const char* to) noexcept {
  static const TwoPathCall real = next_definition<TwoPathCall>("link");
  pause_if_asked();
  return real(from, to);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const TwoPathCall real = next_definition<TwoPathCall>("rename");
  pause_if_asked();
  return real(from, to);
}
