// Test helper: the bytes of HTTP/1.1 answers, written by hand so that a test can get
// exactly the framing it asks for, faulty framing included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "testing/test_request.h"

namespace velk::testing {

// Inclusive byte positions of a single range.
struct ByteRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// How to answer the Range header `header` for a body of `size` bytes. One "bytes=" range is
// answered in part (`range` is set); several ranges, other units or nonsense are answered
// whole, as a server may do.
RangeAnswer answer_range(std::string_view header, std::size_t size, ByteRange& range);

// Status line, the headers and the blank line; the reason phrase is the canonical one.
std::string response_head(int status, const HeaderList& headers);

// One chunk of the chunked transfer coding; `data` must not be empty.
std::string chunk(std::string_view data);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace velk::testing
