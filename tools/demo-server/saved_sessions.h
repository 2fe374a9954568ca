// The demo API's sign-in sessions in a file of its state folder, so that a restart of the demo
// services keeps the players signed in: the refresh tokens, the rotated-away ones that still
// betray a leak, and the next session number.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/expected.h"

namespace velk::demo {

// A token that stands for an account until it expires.
struct Grant {
  std::string username;
  int64_t expires_at = 0;
  uint64_t session = 0;  // the sign-in it belongs to, for revoking the whole chain
};

struct SavedSessions {
  std::map<std::string, Grant> refresh_tokens;
  std::map<std::string, uint64_t> spent_refresh_tokens;  // rotated-away token -> its session
  uint64_t next_session = 1;
};

// The file's name in the state folder.
inline constexpr char kSessionsFileName[] = "sessions.json";

// The sessions kept in `path`: none when the file does not exist, or the text of what is wrong.
Expected<SavedSessions, std::string> load_sessions(const std::string& path);

// Replaces `path` with `sessions` through a temporary file beside it, readable by its owner
// only. Refresh tokens expired at `now` are left out, and so are the spent tokens of sessions
// that hold no refresh token any more: they can no longer revoke anything.
Expected<void, std::string> save_sessions(const std::string& path, const SavedSessions& sessions,
                                          int64_t now);

}  // namespace velk::demo
