// Where the update record comes from and which hosts may serve the new executable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Each platform fetches its own record: an executable built for another system,
// staged over this one, would never start again.
inline constexpr std::string_view kUpdateRecordPath = "/updates/portable-linux-x86_64.json";

struct UpdateSettings {
  std::string record_url;                  // absolute HTTPS URL of this build's update record
  std::vector<std::string> trusted_hosts;  // as the URL parser serialises hosts (lower case)
};

/// The settings compiled into this build (the API origin and the update hosts).
const UpdateSettings& build_update_settings();

}  // namespace velk
