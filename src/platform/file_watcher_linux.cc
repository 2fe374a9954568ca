// The watcher on inotify: one watch per directory, one reader thread that
// polls the inotify descriptor and an eventfd that wakes it for shutdown.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/file_lock.h"
#include "platform/file_watcher.h"

namespace velk::platform {
namespace {

// IN_MODIFY and IN_ATTRIB are asked for so that a write or chmod reaches the
// caller as Other: the caller, not the watcher, decides what they mean.
constexpr uint32_t kDirectoryMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string join_path(const std::string& dir, const char* name) {
  return dir + "/" + name;
}

bool lies_at_or_under(const std::string& path, const std::string& base) {
  return path == base ||
         (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/');
}

// The system's text for ENOSPC ("No space left on device") misleads: it is the watch limit.
LauncherError add_watch_error(int errno_value) {
  if (errno_value == ENOSPC)
    return LauncherError::filesystem("the limit of inotify watches is reached (fs.inotify.max_user_watches)");
  return filesystem_error_from_errno(errno_value);
}

FileChange watcher_error(std::string text) {
  return {ChangeKind::WatcherError, {}, std::move(text)};
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(UniqueFd inotify, UniqueFd wake, ChangeCallback callback)
      : inotify_(std::move(inotify)), wake_(std::move(wake)), callback_(std::move(callback)) {}

  ~InotifyWatcher() override {
    const uint64_t one = 1;
    // The eventfd counter cannot overflow from one write, so this cannot fail in practice.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    if (reader_.joinable()) reader_.join();
  }

  void start() {
    reader_ = std::thread([this] { read_loop(); });
  }

  Status watch(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return unexpected(filesystem_error_from_errno(errno));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!S_ISDIR(st.st_mode)) return add_watch(path, kFileMask);
    if (Status added = add_watch(path, kDirectoryMask); !added) return added;
    std::vector<FileChange> unused;
    if (Status below = watch_below(path, unused); !below) return below;
    return {};
  }

 private:
  // REQUIRES: mutex_ is held.
  Status add_watch(const std::string& path, uint32_t mask) {
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), mask);
    if (wd < 0) return unexpected(add_watch_error(errno));
    watches_[wd] = path;
    return {};
  }

  // Watches every directory below `dir` (links not followed) and records
  // each entry met as Created in `found`. Watching before listing means that
  // an entry made meanwhile is either listed or reported by its own event.
  // REQUIRES: mutex_ is held.
  Status watch_below(const std::string& dir, std::vector<FileChange>& found) {
    std::error_code code;
    std::filesystem::directory_iterator it(dir, code), end;
    // A directory that went away before it could be listed has nothing to miss.
    if (code)
      return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory
                 ? Status{}
                 : Status{unexpected(filesystem_error_from_io(code))};
    for (; it != end; it.increment(code)) {
      const std::string path = it->path().string();
      found.push_back({ChangeKind::Created, {path}, {}});
      std::error_code type_code;
      if (!it->is_directory(type_code) || it->is_symlink(type_code)) continue;
      const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kDirectoryMask | IN_DONT_FOLLOW);
      if (wd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) continue;  // gone or replaced since listed
        return unexpected(add_watch_error(errno));
      }
      watches_[wd] = path;
      if (Status below = watch_below(path, found); !below) return below;
    }
    if (code) return unexpected(filesystem_error_from_io(code));
    return {};
  }

  // A directory moved within the tree keeps its watches; their paths follow it.
  // REQUIRES: mutex_ is held.
  void rename_watched(const std::string& from, const std::string& to) {
    for (auto& [wd, watched] : watches_)
      if (lies_at_or_under(watched, from)) watched = to + watched.substr(from.size());
  }

  // A directory moved out of the tree is no longer ours to watch.
  // REQUIRES: mutex_ is held.
  void drop_watched(const std::string& dir) {
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (lies_at_or_under(it->second, dir)) {
        ::inotify_rm_watch(inotify_.get(), it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // REQUIRES: mutex_ is held.
  void new_directory(const std::string& path, std::vector<FileChange>& out) {
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kDirectoryMask | IN_DONT_FOLLOW);
    if (wd < 0) {
      if (errno != ENOENT && errno != ENOTDIR)
        out.push_back(watcher_error("cannot watch " + path + ": " + add_watch_error(errno).detail));
      return;
    }
    watches_[wd] = path;
    if (Status below = watch_below(path, out); !below)
      out.push_back(watcher_error("cannot watch below " + path + ": " + below.error().detail));
  }

  // Turns the events of one read into notifications. The two halves of a
  // directory's rename within the tree stand next to each other in one read
  // (the kernel queues them together); a half without its partner is a move
  // across the tree's border.
  // REQUIRES: mutex_ is held.
  void translate(const char* buffer, size_t length, std::vector<FileChange>& out) {
    uint32_t paired_cookie = 0;
    std::string paired_from;
    for (size_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += sizeof(inotify_event) + event->len;
      const uint32_t mask = event->mask;
      if (mask & IN_Q_OVERFLOW) {
        out.push_back(watcher_error("file-change notifications were lost (queue overflow)"));
        continue;
      }
      const auto found = watches_.find(event->wd);
      if (found == watches_.end()) continue;  // a watch already dropped
      if (mask & IN_IGNORED) {
        watches_.erase(found);
        continue;
      }
      const std::string watched = found->second;
      const bool self = event->len == 0 || event->name[0] == '\0';
      const std::string path = self ? watched : join_path(watched, event->name);
      const bool is_directory = mask & IN_ISDIR;
      if (mask & IN_CREATE) {
        out.push_back({ChangeKind::Created, {path}, {}});
        if (is_directory) new_directory(path, out);
      } else if (mask & IN_MOVED_FROM) {
        out.push_back({ChangeKind::Renamed, {path}, {}});
        if (!is_directory) continue;
        const auto* next =
            offset < length ? reinterpret_cast<const inotify_event*>(buffer + offset) : nullptr;
        if (next && (next->mask & IN_MOVED_TO) && next->cookie == event->cookie) {
          paired_cookie = event->cookie;
          paired_from = path;
        } else {
          drop_watched(path);
        }
      } else if (mask & IN_MOVED_TO) {
        out.push_back({ChangeKind::Renamed, {path}, {}});
        if (!is_directory) continue;
        if (!paired_from.empty() && event->cookie == paired_cookie) {
          rename_watched(paired_from, path);
          paired_from.clear();
        } else {
          new_directory(path, out);  // came from outside: watch it and report what it holds
        }
      } else if (mask & (IN_DELETE | IN_DELETE_SELF | IN_UNMOUNT)) {
        out.push_back({ChangeKind::Removed, {path}, {}});
      } else if (mask & IN_MOVE_SELF) {
        out.push_back({ChangeKind::Renamed, {path}, {}});
      } else {
        out.push_back({ChangeKind::Other, {path}, {}});
      }
    }
  }

  void read_loop() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        deliver(
            {watcher_error("cannot wait for file changes: " + filesystem_error_from_errno(errno).detail)});
        return;
      }
      if (fds[1].revents) return;
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // The queue cannot be read again after this; the caller must treat the watch as lost.
        deliver({watcher_error("cannot read file changes: " + filesystem_error_from_errno(errno).detail)});
        return;
      }
      std::vector<FileChange> changes;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        translate(buffer, static_cast<size_t>(n), changes);
      }
      if (!changes.empty()) deliver(changes);
    }
  }

  void deliver(const std::vector<FileChange>& changes) { callback_(changes); }

  UniqueFd inotify_;
  UniqueFd wake_;
  ChangeCallback callback_;
  std::mutex mutex_;
  std::map<int, std::string> watches_;  // watch descriptor to path; guarded by mutex_
  std::thread reader_;                  // last: it starts after everything it uses exists
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::create(ChangeCallback callback) {
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) return unexpected(filesystem_error_from_errno(errno));
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) return unexpected(filesystem_error_from_errno(errno));
  auto watcher = std::make_unique<InotifyWatcher>(std::move(inotify), std::move(wake), std::move(callback));
  try {
    watcher->start();
  } catch (const std::system_error& error) {
    return unexpected(filesystem_error_from_io(error.code()));
  }
  return std::unique_ptr<FileWatcher>(std::move(watcher));
}

}  // namespace velk::platform
