// Test helper: the hosts a build takes an update from, made from what the build was configured
// with rather than from anything the build wrote: the host of the API origin, then the update
// hosts in their order, empty entries skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace velk::testing {

// `update_hosts` separated by commas (a compile definition cannot carry CMake's `;`).
inline std::vector<std::string> configured_update_hosts(std::string_view api_origin,
                                                        std::string_view update_hosts) {
  std::vector<std::string> hosts;
  if (const auto origin = url::parse(api_origin); origin && origin->host) hosts.push_back(*origin->host);
  while (!update_hosts.empty()) {
    const size_t comma = update_hosts.find(',');
    const std::string_view host = update_hosts.substr(0, comma);
    if (!host.empty()) hosts.emplace_back(host);
    update_hosts = comma == std::string_view::npos ? std::string_view() : update_hosts.substr(comma + 1);
  }
  return hosts;
}

}  // namespace velk::testing
