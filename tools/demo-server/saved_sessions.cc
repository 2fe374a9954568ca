/*
 * Keeps the sign-in sessions in a JSON file. load_sessions reads the whole file back into maps.
 * save_sessions writes a pruned copy to a temporary file beside it and renames that over the
 * original. The file holds the next session number, the live refresh tokens with username, expiry
 * and session, and the spent tokens with their session.
 */
#include "demo-server/saved_sessions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/file_lock.h"

namespace velk::demo {
namespace {

// Must run right after the failing call, before anything else can change errno.
std::string system_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

Expected<SavedSessions, std::string> load_sessions(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file means a first start and yields empty sessions; any other open failure is an
    // error.
    if (errno == ENOENT) return SavedSessions{};
    return unexpected(system_text("cannot read " + path));
  }
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions yields a discarded value on bad text. The first at() below then
  // throws, so broken text lands in the same catch as a missing field or a wrong type such as
  // "nextSession":"two".
  const nlohmann::json saved = nlohmann::json::parse(text.str(), nullptr, false);
  SavedSessions sessions;
  try {
    sessions.next_session = saved.at("nextSession").get<uint64_t>();
    // If a token appears twice, the entry read last wins.
    for (const nlohmann::json& entry : saved.at("refreshTokens")) {
      sessions.refresh_tokens[entry.at("token").get<std::string>()] = {
          entry.at("username").get<std::string>(), entry.at("expiresAt").get<int64_t>(),
          entry.at("session").get<uint64_t>()};
    }
    for (const nlohmann::json& entry : saved.at("spentRefreshTokens"))
      sessions.spent_refresh_tokens[entry.at("token").get<std::string>()] =
          entry.at("session").get<uint64_t>();
  } catch (const nlohmann::json::exception& e) {
    return unexpected(path + " is not a sessions file: " + e.what());
  }
  return sessions;
}

Expected<void, std::string> save_sessions(const std::string& path, const SavedSessions& sessions,
                                          int64_t now) {
  nlohmann::json refresh = nlohmann::json::array();
  std::set<uint64_t> live;
  for (const auto& [token, grant] : sessions.refresh_tokens) {
    // Tokens expiring exactly at `now` are dropped as well, and only the sessions of kept tokens
    // count as live.
    if (grant.expires_at <= now) continue;
    live.insert(grant.session);
    refresh.push_back({{"token", token},
                       {"username", grant.username},
                       {"expiresAt", grant.expires_at},
                       {"session", grant.session}});
  }
  nlohmann::json spent = nlohmann::json::array();
  for (const auto& [token, session] : sessions.spent_refresh_tokens)
    if (live.contains(session)) spent.push_back({{"token", token}, {"session", session}});
  const std::string text = nlohmann::json{
      {"nextSession", sessions.next_session},
      {"refreshTokens", refresh},
      {"spentRefreshTokens",
       spent}}.dump();

  const std::string temporary = path + ".tmp";
  {
    // New files get mode 0600, and O_TRUNC clears a temporary file left over from an earlier
    // failed save.
    platform::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.valid()) return unexpected(system_text("cannot write " + temporary));
    for (size_t done = 0; done < text.size();) {
      const ssize_t wrote = ::write(out.get(), text.data() + done, text.size() - done);
      // A write interrupted by a signal is retried, and a short write continues from `done`.
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return unexpected(system_text("cannot write " + temporary));
      done += static_cast<size_t>(wrote);
    }
  }
  // The descriptor is closed when the block above ends, before the rename. The rename then swaps
  // in the complete new file in a single step.
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    return unexpected(system_text("cannot replace " + path));
  return {};
}

}  // namespace velk::demo
