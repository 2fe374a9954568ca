// The running platform and the match of a manifest's platform lists against it.
#pragma once

#include <optional>
#include <vector>

#include "manifest_trust/manifest.h"

namespace velk {

// os "linux" on Linux builds ("windows" on Windows), arch "x86_64".
Platform current_platform();

// One entry matches when os is "any" or the running os and arch is "any" or the
// running arch (exact bytes). An absent list applies everywhere; an empty one nowhere.
bool applies_to_platform(const std::optional<std::vector<Platform>>& platforms);

// The same entry test on a list that is always present (the manifest's compatibility).
bool supports_current_platform(const std::vector<Platform>& compatibility);

}  // namespace velk
