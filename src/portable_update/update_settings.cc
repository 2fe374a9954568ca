#include "portable_update/update_settings.h"

#include <algorithm>

#include "url/url.h"

namespace velk {

UpdateSettings update_settings_for(std::string_view api_origin, const std::vector<std::string>& other_hosts) {
  UpdateSettings settings{std::string(api_origin) + std::string(kUpdateRecordPath), {}};
  // Configure has checked the origin; its host is written as the launcher compares hosts.
  const auto origin = url::parse(api_origin);
  if (origin && origin->host && !origin->host->empty()) settings.trusted_hosts.push_back(*origin->host);
  for (const std::string& host : other_hosts) {
    auto& hosts = settings.trusted_hosts;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  return settings;
}

std::string join_update_hosts(const std::vector<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) text += (text.empty() ? "" : "\n") + host;
  return text;
}

std::vector<std::string> split_update_hosts(std::string_view text) {
  std::vector<std::string> hosts;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) hosts.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return hosts;
}

}  // namespace velk
