// A JSON text parsed into a tree that keeps what a DOM value loses: object
// members in source order (repeated keys included) and where each value ends.
#pragma once

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace velk {

// Offset of a node that did not come from text (built from a DOM value).
inline constexpr size_t kNoTextOffset = std::numeric_limits<size_t>::max();

struct JsonNode {
  enum class Kind { Scalar, Array, Object };

  Kind kind = Kind::Scalar;
  // The value of a scalar: null, boolean, number or string. A number without
  // sign, fraction or exponent that fits is unsigned; a negative whole number
  // that fits is signed (except "-0", which is the float -0.0, so that only
  // unsigned text reads as unsigned); every other number is floating point.
  nlohmann::json scalar;
  std::vector<JsonNode> children;  // array elements, or object member values, in source order
  std::vector<std::string> keys;   // object member names, one per child
  std::vector<size_t> key_ends;    // offset just past each member name's closing quote
  size_t end = kNoTextOffset;      // offset just past the value's last byte

  bool is_null() const { return kind == Kind::Scalar && scalar.is_null(); }
};

// Parses a whole JSON text (RFC 8259, no byte order mark; at most 128 levels of
// nesting). A syntax error reads like "expected value at line 1 column 1"; see
// text_position_suffix for the position.
Expected<JsonNode, std::string> parse_json_tree(std::string_view text);

// " at line L column C" for the place just before `end`: L counts line feeds
// before it from 1, C counts the bytes after the last of them up to and
// including the byte at end - 1 (so C is 0 just after a line feed).
std::string text_position_suffix(std::string_view text, size_t end);

// The node as a DOM value (objects by key; a repeated key keeps its later value).
nlohmann::json json_node_to_value(const JsonNode& node);

// A tree of a DOM value, without text offsets.
JsonNode json_node_from_value(const nlohmann::json& value);

}  // namespace velk
