// The URL serialiser and the URL API's getters.
#include <string>

#include "url/scheme.h"
#include "url/url.h"

namespace velk::url {

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Url::pathname() const {
  if (const auto* opaque = std::get_if<std::string>(&path)) return *opaque;
  std::string out;
  for (const auto& segment : std::get<std::vector<std::string>>(path)) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  }
  // Without a host, a path starting with an empty segment would read back as a host: "/." keeps
  // it a path.
  if (const auto* segments = std::get_if<std::vector<std::string>>(&path);
      !host && segments && segments->size() > 1 && (*segments)[0].empty())
    out += "/.";
  out += pathname();
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_text() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : "";
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : "";
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // The origin of the URL in the path, when that is an http(s) URL (file origins are opaque).
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss")
    return scheme + "://" + host_text();
  return "null";
}

}  // namespace velk::url
