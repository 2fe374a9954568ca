// The host parser: domains, IPv4 and IPv6 addresses, opaque hosts (internal).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::url {

using Ipv6Address = std::array<uint16_t, 8>;

// The Standard's host parser, returning the serialised host, or nullopt on failure. input is
// UTF-8 and non-empty unless is_opaque.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

std::optional<uint32_t> parse_ipv4(std::string_view input);
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
bool ends_in_a_number(std::string_view domain);

std::string serialize_ipv4(uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);  // without the brackets

}  // namespace velk::url
