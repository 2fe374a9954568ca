// A stand-in launcher for the swap tests, run as its own process by them.
//
// It is the real entry point in front of an application that only appends
// "started <marker> <argument 1>" to the file named by VELK_TEST_REPORT, once its
// start-up is done. The marker is the text after the last "VELK-MARK:" near the end
// of its own executable, so copies with different tails tell old from new.
//
// Test-only controls, from the environment:
// - VELK_TEST_PAUSE_AT=<step>: the swap reports "paused <step> <its process id>" and waits
//   to be killed;
// - VELK_TEST_SWAP_FILE_SIZE_LIMIT=<bytes>: the swap mode runs under that file-size limit
//   (the other modes lift it again: a swap that fails starts one of them);
// - VELK_TEST_UPDATE_RECORD_URL and its companions (auto_install.h): once started, it
//   installs a newer update by itself, as the page does, at most a few times in all;
// - "--test-play-old-launcher <staged> <installed>": behaves like the launcher after an
//   install: starts the staged copy in swap mode and exits, reporting whether its own
//   file was still in place when it did.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bin/entry_point.h"
#include "bin/test_launcher/auto_install.h"

namespace {

void report(const std::string& line) {
  const char* file = std::getenv("VELK_TEST_REPORT");
  if (!file) return;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string own_marker() {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "unknown";
  std::string tail(64, '\0');
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const ssize_t n = ::pread(fd, tail.data(), tail.size(), end > 64 ? end - 64 : 0);
  ::close(fd);
  tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const size_t at = tail.rfind("VELK-MARK:");
  return at == std::string::npos ? "none" : tail.substr(at + 10);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// Lines of the report that start with `prefix`.
int reported(const std::string& prefix) {
  const char* file = std::getenv("VELK_TEST_REPORT");
  if (!file) return 0;
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text = "\n";
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  int count = 0;
  for (size_t at = text.find("\n" + prefix); at != std::string::npos; at = text.find("\n" + prefix, at + 1))
    ++count;
  return count;
}

void apply_file_size_limit(bool swap_mode) {
  const char* limit = std::getenv("VELK_TEST_SWAP_FILE_SIZE_LIMIT");
  if (!limit) return;
  rlimit now{};
  ::getrlimit(RLIMIT_FSIZE, &now);
  now.rlim_cur = swap_mode ? std::strtoul(limit, nullptr, 10) : now.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &now);
}

int play_old_launcher(const std::string& staged, const std::string& installed) {
  if (!velk::start_detached_process(staged, {"--apply-portable-update", installed})) return 3;
  // Still shutting down for a moment, as the real launcher does after asking to exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  report(std::string("old-exit ") + (same_file("/proc/self/exe", installed) ? "intact" : "replaced"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--test-play-old-launcher")
    return play_old_launcher(argv[2], argv[3]);

  velk::EntryOptions options;
  if (const char* pause_at = std::getenv("VELK_TEST_PAUSE_AT")) {
    const std::string wanted = pause_at;
    options.swap.on_step = [wanted](velk::SwapStep step) {
      if (wanted != velk::swap_step_name(step)) return;
      report("paused " + wanted + " " + std::to_string(::getpid()));
      for (;;) ::pause();
    };
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  apply_file_size_limit(mode == "--apply-portable-update");
  const std::vector<std::string> arguments(argv, argv + argc);
  return velk::run_entry_point(
      arguments,
      [&](std::function<void()> after_startup) {
        after_startup();
        report("started " + own_marker() + " " + (mode.empty() ? "-" : mode));
        // A broken build would install without end: a few rounds show it.
        if (reported("started ") <= 4) velk::testing::install_found_update(arguments, report);
        return 0;
      },
      options);
}
