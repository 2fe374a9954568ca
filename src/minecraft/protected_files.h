// The protected-files check around a game session: one check of the profile
// against its manifest, the watch on the protected directories, and the
// channel on which the watcher's thread hands changed paths to the session.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.h"
#include "downloader/blocking_pool.h"
#include "downloader/optional_files.h"
#include "downloader/quarantine.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"
#include "platform/file_watcher.h"

namespace velk {

using PathList = std::vector<std::string>;

// Stands for a failure of the watcher or of a check during play instead of file paths.
inline constexpr char kProtectedFilesMarker[] = "protected-files";

// Path order: component by component ("/" and "\" alike), each by its bytes;
// a leading part sorts first, so "mods/a/b.jar" comes before "mods/a-b.jar".
bool path_order_less(std::string_view a, std::string_view b);

// Stable sort in path order, keeping the first of each run of equal paths.
void sort_paths_without_repeats(PathList& paths);

// What the full check compares of one protected manifest file.
struct ProtectedFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;
};

// What every check of one session works from, made once from the manifest and
// the disabled set: the quarantine pass's index and the protected files.
struct ProtectedFilesIndex {
  QuarantineIndex quarantine;
  std::vector<ProtectedFile> files;     // in manifest order
  std::optional<LauncherError> unsafe;  // the first candidate whose path is not safe
};

ProtectedFilesIndex index_protected_files(const ProfileManifest& manifest, const DisabledSet& disabled);

// The quarantine pass, then (with `full_check`) the comparison of every
// protected managed file with the manifest. Answers the findings relative to
// the profile directory, in path order without repeats. Fails with the
// quarantine pass's error, or UnsafePath for a protected file's path.
Result<PathList> enforce_protected_files(const std::string& profile_dir, const ProfileManifest& manifest,
                                         const DisabledSet& disabled, bool full_check, BlockingPool& pool);

// The same check against an index made once for many checks.
Result<PathList> enforce_protected_files(const std::string& profile_dir, const ProtectedFilesIndex& index,
                                         bool full_check, BlockingPool& pool);

// The `protected-files-changed` event payload; `paths` are put in path order
// without repeats and shown lossily as UTF-8.
EventPayload protected_files_changed_payload(const PathList& paths, bool terminated);

// An unbounded first-in-first-out channel of path batches.
struct ChangeChannelState;

// The sending side; copies share it, and the channel closes when the last goes.
class ChangeSender {
 public:
  // False when the receiving side is gone (the batch is dropped).
  bool send(PathList batch) const;

 private:
  friend struct ChangeChannel;
  struct Handle;
  std::shared_ptr<Handle> handle_;
};

// The receiving side; the senders' batches are refused once it is gone.
class ChangeReceiver {
 public:
  ChangeReceiver() = default;
  ~ChangeReceiver();
  ChangeReceiver(ChangeReceiver&&) noexcept = default;
  ChangeReceiver& operator=(ChangeReceiver&& other) noexcept;  // closes the side it held

  // The oldest waiting batch, or nothing when none waits (never blocks).
  std::optional<PathList> try_receive();
  // True when every sender is gone and nothing waits.
  bool closed();
  // Readable while a batch waits or the channel is closed; -1 for an empty receiver.
  int ready_fd() const;

 private:
  friend struct ChangeChannel;
  void close();
  std::shared_ptr<ChangeChannelState> state_;
};

struct ChangeChannel {
  ChangeSender sender;
  ChangeReceiver receiver;
  // Filesystem with the system's text when the readiness descriptor cannot be had.
  static Result<ChangeChannel> create();
};

// The watcher's callback for one notification: a watcher error sends the
// marker alone; a creation, data change, rename or removal sends its paths;
// everything else (a write to an existing file on Linux, chmod) sends nothing.
void protected_files_watch_handler(const platform::FileChange& change, const ChangeSender& sender);

// Every path of every waiting batch, in path order without repeats; never waits.
PathList drain_changed_paths(ChangeReceiver& receiver);

// The armed watch; the watcher stops when this goes.
struct ProtectedFilesWatch {
  ChangeReceiver changes;
  std::unique_ptr<platform::FileWatcher> watcher;  // after `changes`: stops first
};

// Arms the watch on the manifest's protected directories: creates every
// directory first (an entry naming an existing file stays a file), then
// watches each. Nothing when the manifest names none. Fails with UnsafePath
// for an entry, Filesystem for a directory that cannot be made, or Minecraft
// when the watcher cannot be created or a path cannot be watched.
Result<std::optional<ProtectedFilesWatch>> arm_protected_files_watch(const std::string& profile_dir,
                                                                     const ProfileManifest& manifest);

}  // namespace velk
