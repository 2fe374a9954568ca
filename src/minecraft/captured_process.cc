#include "minecraft/captured_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "base/utf8.h"
#include "manifest_trust/error.h"
#include "platform/file_lock.h"

extern char** environ;

namespace velk {
namespace {

constexpr size_t kKeptErrorBytes = 1 << 20;

std::string system_text(int errno_value) {
  return filesystem_error_from_errno(errno_value).detail;
}

struct Pipe {
  platform::UniqueFd read;
  platform::UniqueFd write;
};

Expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(system_text(errno));
  return Pipe{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads both streams to their end; keeps the tail of standard error.
Expected<std::string, std::string> drain(platform::UniqueFd out, platform::UniqueFd err) {
  std::string kept;
  char buffer[64 * 1024];
  while (out.valid() || err.valid()) {
    pollfd fds[2];
    platform::UniqueFd* owners[2];
    nfds_t count = 0;
    for (platform::UniqueFd* stream : {&out, &err}) {
      if (!stream->valid()) continue;
      owners[count] = stream;
      fds[count++] = {stream->get(), POLLIN, 0};
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return unexpected(system_text(errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(system_text(errno));
      if (n == 0) {
        owners[i]->reset();
      } else if (owners[i] == &err) {
        kept.append(buffer, static_cast<size_t>(n));
        if (kept.size() > 2 * kKeptErrorBytes) kept.erase(0, kept.size() - kKeptErrorBytes);
      }
    }
  }
  if (kept.size() > kKeptErrorBytes) kept.erase(0, kept.size() - kKeptErrorBytes);
  return kept;
}

}  // namespace

Expected<ProcessOutcome, std::string> run_captured_process(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           const std::string& working_directory) {
  VELK_TRY_ASSIGN(out, make_pipe());
  VELK_TRY_ASSIGN(err, make_pipe());
  SpawnActions actions;
  int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(actions.get(), working_directory.c_str());
  if (rc != 0) return unexpected(system_text(rc));

  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return unexpected(system_text(rc));
  // Only the child holds the write ends now, so the reads end when it does.
  out.write.reset();
  err.write.reset();

  auto error_output = drain(std::move(out.read), std::move(err.read));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return unexpected(system_text(errno));
  }
  if (!error_output) return unexpected(std::move(error_output).error());
  ProcessOutcome outcome;
  outcome.signalled = WIFSIGNALED(status);
  outcome.code = outcome.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  outcome.error_output = std::move(error_output).value();
  return outcome;
}

std::string exit_status_text(const ProcessOutcome& outcome) {
  return (outcome.signalled ? "signal: " : "exit code: ") + std::to_string(outcome.code);
}

std::string last_lines(std::string_view bytes, size_t count) {
  const std::string text = utf8_lossy(bytes);
  std::deque<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lines.size() > count) lines.pop_front();
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\n";
    joined += lines[i];
  }
  return joined;
}

}  // namespace velk
