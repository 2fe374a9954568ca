// Test helper: one request as the loopback test server received it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: the path and "?query"
  std::string path;
  std::string query;   // without the '?'; "" when none
  HeaderList headers;  // as sent, in order
  std::string body;
  std::size_t connection = 0;  // which accepted connection carried it, counting from 1

  // Value of the first header called `name` (in any case), or "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The Range header, or "" when the request had none.
  std::string range() const { return header("Range"); }
  // Percent-decoded value of the query key `key` ('+' is a space), or nullopt when absent.
  std::optional<std::string> query_value(std::string_view key) const;
};

// Parses a request head: the request line and header lines, up to but not including the
// blank line. Returns nullopt when the head is not HTTP/1.x.
std::optional<RecordedRequest> parse_request_head(std::string_view head);

}  // namespace velk::testing
