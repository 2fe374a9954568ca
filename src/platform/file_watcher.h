// A recursive file-system watcher: directories with everything below them,
// single files as files. Notifications arrive on the watcher's own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manifest_trust/error.h"

namespace velk::platform {

enum class ChangeKind {
  Created,      // a new file, directory or link (also one found by a rescan)
  DataChanged,  // not produced on Linux: a write arrives as Other, like on Windows
  Renamed,      // either side of a rename
  Removed,
  Other,         // a write to an existing file, a metadata change, anything else
  WatcherError,  // the watcher lost track (queue overflow, read error, failed watch)
};

struct FileChange {
  ChangeKind kind = ChangeKind::Other;
  std::vector<std::string> paths;  // full paths, in the order reported; empty for WatcherError
  std::string error;               // the error text, for WatcherError only
};

// Called on the watcher's thread with the notifications of one read, in order.
// It must not call back into the watcher.
using ChangeCallback = std::function<void(const std::vector<FileChange>&)>;

class FileWatcher {
 public:
  // Starts the reader thread; Filesystem with the system's text when the
  // notification queue or the thread cannot be had.
  static Result<std::unique_ptr<FileWatcher>> create(ChangeCallback callback);

  // Stops the reader thread and waits for it; no callback runs afterwards.
  virtual ~FileWatcher() = default;

  // Watches `path`: a directory with every subdirectory (and those that appear
  // later), or an existing file as that file alone. Links are followed for
  // `path` itself only. Filesystem with the system's text on failure.
  virtual Status watch(const std::string& path) = 0;
};

}  // namespace velk::platform
