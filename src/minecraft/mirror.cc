#include "minecraft/mirror.h"

#include <algorithm>

#include "url/url.h"

namespace velk {

std::vector<std::string> mirror_candidates(const InstallContext& context, const std::string& url) {
  const auto direct = url::parse(url);
  // Only HTTPS is ever fetched: a plain URL must not reach its file through the mirror either.
  if (!direct || !direct->host || direct->scheme != "https") return {url};
  const auto& hosts = context.mirrored_hosts;
  if (std::find(hosts.begin(), hosts.end(), *direct->host) == hosts.end()) return {url};
  auto mirror = url::parse(context.api_base_url + "/api/v1/mirror");
  if (!mirror) return {url};
  std::string query = mirror->query.value_or("");
  if (!query.empty()) query += "&";
  mirror->query = query + "url=" + url::form_urlencode(url);
  return {mirror->href(), url};
}

}  // namespace velk
