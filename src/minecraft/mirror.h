// The download mirror rule: a URL on an official host is tried through the API
// server's mirror first, then directly.
#pragma once

#include <string>
#include <vector>

#include "minecraft/install_context.h"

namespace velk {

inline constexpr int kAttemptsPerUrl = 5;

// The URLs to try, in order: the mirror URL (API base + "/api/v1/mirror?url=" + the
// form-encoded URL) and the URL itself when it is an https URL whose host is mirrored,
// else the URL alone (which the callers refuse unless it is https). Never empty.
std::vector<std::string> mirror_candidates(const InstallContext& context, const std::string& url);

// The candidate that attempt `attempt` (from 0) uses: they take turns.
inline const std::string& candidate_for_attempt(const std::vector<std::string>& candidates, int attempt) {
  return candidates[static_cast<size_t>(attempt) % candidates.size()];
}

}  // namespace velk
