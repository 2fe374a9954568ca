#include "minecraft/protected_files.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>

#include "base/utf8.h"
#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "downloader/link_check.h"
#include "downloader/path_match.h"
#include "manifest_trust/platform.h"
#include "manifest_trust/safe_path.h"
#include "platform/file_lock.h"

namespace velk {

struct ChangeChannelState {
  std::mutex mutex;
  std::deque<PathList> batches;  // guarded by mutex
  bool receiver_alive = true;    // guarded by mutex
  bool senders_alive = true;     // guarded by mutex
  // Readable while a batch waits or the senders are gone, so the session can poll it.
  platform::UniqueFd ready;
};

namespace {

// Rules 1 to 4: applies here, not preserved, not user-editable, not a
// switched-off optional file. The disabled set exempts optional files only:
// any other managed file named in it would otherwise escape the comparison.
bool is_protected_candidate(const ManifestFile& file, const DisabledSet& disabled) {
  if (!applies_to_platform(file.platforms)) return false;
  if (file.policy == "preserve") return false;
  if (file.userEditable.value_or(false)) return false;
  if (file.policy == "optional" && disabled.count(file.path)) return false;
  return true;
}

// Rule 5: a config file anywhere, or any file at or under a protected directory.
bool lies_in_protected_area(const ManifestFile& file, const ProfileManifest& manifest) {
  if (file.type == "config") return true;
  return std::any_of(manifest.protectedDirectories.begin(), manifest.protectedDirectories.end(),
                     [&](const std::string& dir) { return path_lies_under(file.path, dir); });
}

// REQUIRES: `file` passed the safe relative path rule. A file that cannot be
// read counts as changed: the check judges what it can see.
bool is_finding(const std::string& profile_dir, const ProtectedFile& file) {
  // A link in any component is a finding of its own; the link is never followed for the comparison.
  if (!check_no_link_components(profile_dir, file.path)) return true;
  const std::string target = fs::join(profile_dir, file.path);
  struct stat st;
  // Missing, unreadable, or a directory in its place; then the length, then the digest.
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (static_cast<uint64_t>(st.st_size) != file.size) return true;
  const Result<std::string> digest = sha256_file(target);
  return !digest || !digest_matches(*digest, file.sha256);
}

void signal_ready(ChangeChannelState& state) {
  const uint64_t one = 1;
  // The counter only overflows after 2^64 - 2 sends; nothing to do on failure.
  [[maybe_unused]] const ssize_t written = ::write(state.ready.get(), &one, sizeof one);
}

void clear_ready(ChangeChannelState& state) {
  uint64_t count;
  [[maybe_unused]] const ssize_t read = ::read(state.ready.get(), &count, sizeof count);
}

}  // namespace

bool path_order_less(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> left = path_components(a);
  const std::vector<std::string_view> right = path_components(b);
  // string_view compares its characters as unsigned bytes.
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

void sort_paths_without_repeats(PathList& paths) {
  std::stable_sort(paths.begin(), paths.end(), path_order_less);
  paths.erase(std::unique(paths.begin(), paths.end(), paths_equal), paths.end());
}

ProtectedFilesIndex index_protected_files(const ProfileManifest& manifest, const DisabledSet& disabled) {
  ProtectedFilesIndex index;
  index.quarantine = index_quarantine(manifest, disabled);
  for (const ManifestFile& file : manifest.files) {
    if (!is_protected_candidate(file, disabled)) continue;
    if (Result<std::string> safe = safe_relative_path(file.path); !safe) {
      index.unsafe = safe.error();
      break;  // a full check ends at this file
    }
    if (lies_in_protected_area(file, manifest)) index.files.push_back({file.path, file.size, file.sha256});
  }
  return index;
}

Result<PathList> enforce_protected_files(const std::string& profile_dir, const ProfileManifest& manifest,
                                         const DisabledSet& disabled, bool full_check, BlockingPool& pool) {
  return enforce_protected_files(profile_dir, index_protected_files(manifest, disabled), full_check, pool);
}

Result<PathList> enforce_protected_files(const std::string& profile_dir, const ProtectedFilesIndex& index,
                                         bool full_check, BlockingPool& pool) {
  Result<std::vector<std::string>> moved = quarantine_unknown_files(profile_dir, index.quarantine, pool);
  if (!moved) return unexpected(moved.error());
  PathList findings = std::move(*moved);
  if (full_check) {
    if (index.unsafe) return unexpected(*index.unsafe);
    // One job for the whole comparison: a hand-over per file would cost more than a small file's digest.
    Result<PathList> compared = pool.run([&]() -> Result<PathList> {
      PathList found;
      for (const ProtectedFile& file : index.files)
        if (is_finding(profile_dir, file)) found.push_back(file.path);
      return found;
    });
    if (!compared) return unexpected(compared.error());
    findings.insert(findings.end(), compared->begin(), compared->end());
  }
  sort_paths_without_repeats(findings);
  return findings;
}

EventPayload protected_files_changed_payload(const PathList& paths, bool terminated) {
  PathList sorted = paths;
  sort_paths_without_repeats(sorted);
  EventPayload texts = EventPayload::array();
  for (const std::string& path : sorted) texts.push_back(utf8_lossy(path));
  return {{"paths", std::move(texts)}, {"terminated", terminated}};
}

struct ChangeSender::Handle {
  std::shared_ptr<ChangeChannelState> state;
  ~Handle() {
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->senders_alive = false;
    signal_ready(*state);  // the receiver's poll must see the close
  }
};

bool ChangeSender::send(PathList batch) const {
  if (!handle_) return false;
  ChangeChannelState& state = *handle_->state;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.receiver_alive) return false;
  state.batches.push_back(std::move(batch));
  signal_ready(state);
  return true;
}

ChangeReceiver::~ChangeReceiver() {
  close();
}

ChangeReceiver& ChangeReceiver::operator=(ChangeReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ChangeReceiver::close() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->receiver_alive = false;
  state_->batches.clear();
}

std::optional<PathList> ChangeReceiver::try_receive() {
  if (!state_) return std::nullopt;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->batches.empty()) return std::nullopt;
  PathList batch = std::move(state_->batches.front());
  state_->batches.pop_front();
  // Kept readable after the close, so a polling session learns of it.
  if (state_->batches.empty() && state_->senders_alive) clear_ready(*state_);
  return batch;
}

bool ChangeReceiver::closed() {
  if (!state_) return true;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return !state_->senders_alive && state_->batches.empty();
}

int ChangeReceiver::ready_fd() const {
  return state_ ? state_->ready.get() : -1;
}

Result<ChangeChannel> ChangeChannel::create() {
  auto state = std::make_shared<ChangeChannelState>();
  state->ready = platform::UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!state->ready.valid()) return unexpected(filesystem_error_from_errno(errno));
  ChangeChannel channel;
  channel.sender.handle_ = std::make_shared<ChangeSender::Handle>();
  channel.sender.handle_->state = state;
  channel.receiver.state_ = std::move(state);
  return channel;
}

void protected_files_watch_handler(const platform::FileChange& change, const ChangeSender& sender) {
  using platform::ChangeKind;
  switch (change.kind) {
    case ChangeKind::WatcherError:
      sender.send({kProtectedFilesMarker});  // the error text itself is dropped
      return;
    case ChangeKind::Created:
    case ChangeKind::DataChanged:
    case ChangeKind::Renamed:
    case ChangeKind::Removed:
      if (!change.paths.empty()) sender.send(change.paths);  // a gone receiver is ignored
      return;
    case ChangeKind::Other:
      return;
  }
}

PathList drain_changed_paths(ChangeReceiver& receiver) {
  PathList paths;
  while (std::optional<PathList> batch = receiver.try_receive())
    paths.insert(paths.end(), batch->begin(), batch->end());
  sort_paths_without_repeats(paths);
  return paths;
}

Result<std::optional<ProtectedFilesWatch>> arm_protected_files_watch(const std::string& profile_dir,
                                                                     const ProfileManifest& manifest) {
  if (manifest.protectedDirectories.empty()) return std::optional<ProtectedFilesWatch>{};
  Result<ChangeChannel> channel = ChangeChannel::create();
  if (!channel)
    return unexpected(
        LauncherError::minecraft("Не удалось включить защиту файлов профиля: " + channel.error().detail));
  auto watcher = platform::FileWatcher::create(
      [sender = channel->sender](const std::vector<platform::FileChange>& changes) {
        for (const platform::FileChange& change : changes) protected_files_watch_handler(change, sender);
      });
  if (!watcher)
    return unexpected(
        LauncherError::minecraft("Не удалось включить защиту файлов профиля: " + watcher.error().detail));

  // Every entry is made before any is watched: a nested entry made after its
  // parent was armed would be reported as a change and refuse the launch.
  std::vector<std::string> targets;
  for (const std::string& entry : manifest.protectedDirectories) {
    Result<std::string> safe = safe_relative_path(entry);
    if (!safe) return unexpected(safe.error());
    // Made with its parents: a link among them would have the folder made outside the profile.
    if (!check_no_link_components(profile_dir, fs::parent_of(*safe)))
      return unexpected(LauncherError::unsafe_path(entry));
    std::string target = fs::join(profile_dir, *safe);
    if (!fs::is_regular_file(target))  // an entry naming an existing file is watched as that file
      if (Status made = fs::create_directories(target); !made) return unexpected(made.error());
    targets.push_back(std::move(target));
  }
  for (const std::string& target : targets)
    if (Status watched = (*watcher)->watch(target); !watched)
      return unexpected(
          LauncherError::minecraft("Не удалось защитить " + target + ": " + watched.error().detail));

  ProtectedFilesWatch armed;
  armed.changes = std::move(channel->receiver);
  armed.watcher = std::move(*watcher);
  return std::optional<ProtectedFilesWatch>(std::move(armed));
}

}  // namespace velk
