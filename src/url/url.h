// A URL parser following the WHATWG URL Standard.
//
// parse() is the Standard's basic URL parser without a state override; Url is its URL record and
// href() its serialiser. Input is UTF-8; invalid byte sequences are read as U+FFFD, as a UTF-8
// decoder would. The accessors return what the Standard's URL API getters return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::url {

struct Url {
  std::string scheme;    // ASCII lower case, without the ':'
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The serialised host: a domain in ASCII, an IPv4 address in dotted decimal, an IPv6 address in
  // brackets, a percent-encoded opaque host, or "" for the empty host. nullopt when there is none.
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // nullopt also when the port is the scheme's default
  // A list of percent-encoded segments, or an opaque path (a string) such as the "x" of "mailto:x".
  std::variant<std::vector<std::string>, std::string> path;
  std::optional<std::string> query;     // percent-encoded, without the '?'
  std::optional<std::string> fragment;  // percent-encoded, without the '#'

  bool is_special() const;  // ftp, file, http, https, ws or wss
  bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
  bool has_credentials() const { return !username.empty() || !password.empty(); }

  std::string href() const;  // the serialised URL

  // The Standard's API getters (URL.protocol, URL.host, ...).
  std::string protocol() const;   // "https:"
  std::string host_text() const;  // host and ":port", or ""
  std::string hostname() const;   // host, or ""
  std::string port_text() const;  // port in decimal, or ""
  std::string pathname() const;   // the serialised path
  std::string search() const;     // "?query", or "" when the query is absent or empty
  std::string hash() const;       // "#fragment", or "" when the fragment is absent or empty
  std::string origin() const;     // "https://host:port", or "null" for an opaque origin

  bool operator==(const Url&) const = default;
};

// Parses input, against base when given; nullopt when it is not a valid URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The Standard's "domain to ASCII" with beStrict false (UTS #46 ToASCII, non-transitional, no
// hyphen, STD3 or DNS length rules; then the empty and forbidden-code-point checks). The domain is
// UTF-8 and is not percent-decoded. nullopt on failure. The UTS #46 mapping table is libidn2's
// (Unicode 14.0 in libidn2 2.3.3): code points assigned later are disallowed, and the few whose
// status UTS #46 15.1 changed keep their old status.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// The application/x-www-form-urlencoded byte serialiser: space becomes '+', bytes in the
// form-urlencoded percent-encode set become %XX, all other bytes are kept.
std::string form_urlencode(std::string_view bytes);

}  // namespace velk::url
