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

/// The settings of a build whose API server is at `api_origin` (https://host[:port]): its
/// record URL, and as trusted hosts the origin's host as the URL parser writes it, then
/// `other_hosts` (the community web site's and any others), each once. The origin's host
/// is always trusted: the record comes from it, and so may the new executable.
UpdateSettings update_settings_for(std::string_view api_origin, const std::vector<std::string>& other_hosts);

/// The settings compiled into this build (VELK_API_ORIGIN and VELK_UPDATE_HOSTS). The trusted
/// hosts are read from the executable's update-hosts note, which a publisher's tool reads too.
const UpdateSettings& build_update_settings();

/// The hosts as the update-hosts note holds them: one per line, in order.
std::string join_update_hosts(const std::vector<std::string>& hosts);

/// The hosts of a note's text; empty lines name none.
std::vector<std::string> split_update_hosts(std::string_view text);

}  // namespace velk
