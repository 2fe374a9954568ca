// A URL parser following the WHATWG URL Standard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::url {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host
  std::optional<uint16_t> port;
  std::string path;  // serialised path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string href() const;  // the serialised URL
};

// Parses input against an optional base; nullopt when it is not a valid URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace velk::url
