// Prints what the protected-files watch costs on a profile of 4,000 protected
// files: one quick pass and one full check beside `find` walking the same tree
// and `sha256sum` reading the same files, in one run; then the launcher's CPU
// time while a game session (a sleeping child process) runs with the real
// check intervals. bench/watch/run.sh builds and runs it.
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "figures.h"
#include "minecraft/install_and_launch.h"
#include "minecraft/protected_files.h"
#include "profile_files.h"

namespace velk::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFiles = 4000;
constexpr int kRepeats = 5;  // each figure is the median of this many runs
constexpr double kMiB = 1 << 20;
const std::vector<std::string> kProtected = {"mods", "resourcepacks", "config", "shaderpacks"};

std::vector<double> in_ms(std::vector<double> seconds) {
  for (double& value : seconds) value *= 1e3;
  return seconds;
}

double cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A profile's protected files: mostly configs, scripts and small resources of
// 1-16 KiB, and one in twenty-five a mod of 128 KiB-1 MiB. The same every run.
std::vector<uint64_t> protected_sizes(size_t count) {
  uint64_t state = 19;
  const auto next = [&state] {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  std::vector<uint64_t> sizes;
  for (size_t i = 0; i < count; ++i)
    sizes.push_back(i % 25 == 0 ? (128 << 10) + next() % (896 << 10) : (1 << 10) + next() % (15 << 10));
  return sizes;
}

// Watches the session's events: whether the game has exited and whether it was ended for a finding.
struct SessionEvents : EventSink {
  std::mutex mutex;
  bool exited = false;
  std::string tampered;  // the paths of a protected-files-changed event
  void emit(std::string_view event, const EventPayload& payload) override {
    std::lock_guard lock(mutex);
    if (event == "minecraft-exited") exited = true;
    if (event == "protected-files-changed") tampered = payload.dump();
  }
};

struct Figures {
  std::vector<double> quick, full, walk, sums;
  std::vector<double> quick_cpu, full_cpu;  // this process's CPU seconds, every thread
};

// One quick pass and one full check (the session's index, made once) beside find and sha256sum.
bool measure_checks(const std::string& profile, const ProtectedFilesIndex& index,
                    const std::vector<ServedFile>& files, BlockingPool& pool, Figures& figures) {
  std::vector<std::string> walk = {"find"}, sums = {"sha256sum"};
  for (const std::string& dir : kProtected) walk.push_back(profile + "/" + dir);
  walk.insert(walk.end(), {"-printf", "%s %T@\n"});
  for (const ServedFile& file : files) sums.push_back(profile + "/" + file.path);
  // Untimed first rounds, so that every figure reads from a warm page cache.
  if (run_command(sums).exit_code != 0) return fmt::print("sha256sum failed\n"), false;
  if (run_command(walk).exit_code != 0) return fmt::print("find failed\n"), false;
  for (int i = 0; i <= kRepeats; ++i) {
    for (const bool full_check : {false, true}) {
      const auto started = Clock::now();
      const double cpu_before = cpu_seconds();
      const Result<PathList> findings = enforce_protected_files(profile, index, full_check, pool);
      const double seconds = seconds_since(started), cpu = cpu_seconds() - cpu_before;
      if (!findings) return fmt::print("check failed: {}\n", display_text(findings.error())), false;
      if (!findings->empty()) return fmt::print("check found {}\n", fmt::join(*findings, " ")), false;
      if (i == 0) continue;
      (full_check ? figures.full : figures.quick).push_back(seconds);
      (full_check ? figures.full_cpu : figures.quick_cpu).push_back(cpu);
    }
    if (i == 0) continue;
    const CommandRun walked = run_command(walk);
    if (walked.exit_code != 0) return fmt::print("find failed\n"), false;
    figures.walk.push_back(walked.seconds);
    const CommandRun summed = run_command(sums);
    if (summed.exit_code != 0) return fmt::print("sha256sum failed\n"), false;
    figures.sums.push_back(summed.seconds);
  }
  return true;
}

// The launcher's CPU seconds while a session with the real intervals watches a
// sleeping child for `seconds`; negative after printing why there is no figure.
double session_cpu(const std::string& profile, const ProfileManifest& manifest, BlockingPool& pool,
                   double seconds) {
  GameLogState logs;
  auto events = std::make_shared<SessionEvents>();
  GameStartRequest request;
  request.java_path = "/bin/sleep";
  request.profile_directory = profile;
  request.manifest = &manifest;
  request.arguments = {"100000"};
  request.identity = {std::string(40, 't'), std::string(32, 'n'), "https://api.invalid"};
  request.session_events = events;
  request.logs = &logs;
  request.pool = &pool;
  const Result<uint32_t> pid = start_game(request);  // includes the check before the start, not counted
  if (!pid) return fmt::print("start failed: {}\n", display_text(pid.error())), -1;
  const double cpu_before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpu_seconds() - cpu_before;
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(events->mutex);
      if (events->exited) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(events->mutex);
  if (!events->exited) return fmt::print("the session did not end\n"), -1;
  if (!events->tampered.empty())
    return fmt::print("the session ended the game early: {}\n", events->tampered), -1;
  return cpu;
}

void print_ratio(const char* what, double value, double target, const char* target_text) {
  fmt::print("  {:<52} {:>8.3f} x     target {:<8} {}\n", what, value, target_text,
             value <= target ? "met" : "MISSED");
}

int run(double session_seconds) {
  const WorkDir work("velk-bench-watch");
  if (work.path.empty()) return fmt::print("cannot make a temporary folder\n"), 1;
  const std::string profile = (work.path / "profile").string();

  const auto writing = Clock::now();
  const std::vector<uint64_t> sizes = protected_sizes(kFiles);
  const std::vector<ServedFile> files = write_served_files(profile, sizes, 4000);
  ProfileManifest manifest = manifest_of(files, "https://files.invalid/");
  manifest.protectedDirectories = kProtected;
  manifest.updatePolicy.quarantineUnknown = true;  // the quick pass walks every protected folder
  manifest.updatePolicy.verifyWhileRunning = true;
  uint64_t bytes = 0;
  for (uint64_t size : sizes) bytes += size;
  fmt::print("profile: {} protected files in {} folders, {:.1f} MiB, written in {:.1f} s\n", files.size(),
             kProtected.size(), bytes / kMiB, seconds_since(writing));

  BlockingPool pool(64);  // as the application's pool for blocking work
  const auto indexing = Clock::now();
  const ProtectedFilesIndex index = index_protected_files(manifest, {});
  const double index_seconds = seconds_since(indexing);

  Figures figures;
  if (!measure_checks(profile, index, files, pool, figures)) return 1;
  const double quick = median(figures.quick), full = median(figures.full);
  const double walk = median(figures.walk), sums = median(figures.sums);
  fmt::print(
      "\nmedians of {} runs, page cache warm (all runs, ms: quick {:.1f}; full {:.1f}; find {:.1f}; "
      "sha256sum {:.1f})\n",
      kRepeats, fmt::join(in_ms(figures.quick), " "), fmt::join(in_ms(figures.full), " "),
      fmt::join(in_ms(figures.walk), " "), fmt::join(in_ms(figures.sums), " "));
  fmt::print("  {:<52} {:>8.2f} ms\n", "index of the manifest (once per session)", index_seconds * 1e3);
  fmt::print("  {:<52} {:>8.2f} ms\n", "one quick pass (the quarantine pass alone)", quick * 1e3);
  fmt::print("  {:<52} {:>8.2f} ms\n", "find -printf '%s %T@\\n' over the same folders", walk * 1e3);
  print_ratio("quick pass / find", quick / walk, 2.0, "<= 2.0");
  fmt::print("  {:<52} {:>8.2f} ms\n", "one full check (quick pass and every digest)", full * 1e3);
  fmt::print("  {:<52} {:>8.2f} ms\n", "sha256sum over the same files", sums * 1e3);
  print_ratio("full check / sha256sum", full / sums, 1.0, "<= 1.0");
  const double quick_cpu = median(figures.quick_cpu), full_cpu = median(figures.full_cpu);
  fmt::print("  {:<52} {:>8.2f} ms\n", "CPU of one quick pass", quick_cpu * 1e3);
  fmt::print("  {:<52} {:>8.2f} ms\n", "CPU of one full check", full_cpu * 1e3);

  // Half a second more, so that a full check due at the window's end is inside it.
  const double window = session_seconds + 0.5;
  const SessionCheckIntervals intervals;
  fmt::print(
      "\na game session with the real intervals ({} ms quick, {} ms full) for {:.1f} s: {} quick passes "
      "and {} full checks due...\n",
      intervals.quick.count(), intervals.full.count(), window,
      static_cast<long>(window * 1e3) / intervals.quick.count(),
      static_cast<long>(window * 1e3) / intervals.full.count());
  std::fflush(stdout);
  const double cpu = session_cpu(profile, manifest, pool, window);
  if (cpu < 0) return 1;
  const double percent = cpu / window * 100;
  const double expected =
      (quick_cpu * 1e3 / intervals.quick.count() + full_cpu * 1e3 / intervals.full.count()) * 100;
  fmt::print("  {:<52} {:>8.3f} %\n", "expected from the CPU of one pass and one check", expected);
  fmt::print("  {:<52} {:>8.3f} s\n", "launcher CPU time (every thread)", cpu);
  fmt::print("  {:<52} {:>8.3f} %     target < 1 %    {}\n", "of one core", percent,
             percent < 1 ? "met" : "MISSED");
  return 0;
}

}  // namespace
}  // namespace velk::bench

int main(int argc, char** argv) {
  double seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      fmt::print(stderr, "usage: {} [--seconds N]   (the session's CPU is measured over N s, default 60)\n",
                 argv[0]);
      return 2;
    }
  }
  if (seconds <= 0) return fmt::print(stderr, "--seconds needs a positive number\n"), 2;
  return velk::bench::run(seconds);
}
