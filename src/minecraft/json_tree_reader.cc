#include "minecraft/json_tree_reader.h"

#include "json/describe.h"
#include "json/reader.h"

namespace velk {
namespace {

// A scalar read by the DOM reader `read`, its message placed at the node's end.
template <class T>
TreeRead<T> read_scalar(const JsonNode& node, JsonRead<T> (*read)(const nlohmann::json&),
                        std::string_view expectation) {
  if (node.kind != JsonNode::Kind::Scalar) return unexpected(invalid_node_type(node, expectation));
  auto value = read(node.scalar);
  if (!value) return unexpected(TreeReadError{std::move(value).error(), node.end});
  return std::move(*value);
}

}  // namespace

std::string describe_json_node(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Array:
      return describe_sequence();
    case JsonNode::Kind::Object:
      return describe_map();
    case JsonNode::Kind::Scalar:
      break;
  }
  return describe_json_value(node.scalar);
}

TreeReadError invalid_node_type(const JsonNode& node, std::string_view expectation) {
  return {invalid_type_message(describe_json_node(node), expectation), node.end};
}

TreeRead<std::string> read_tree_text(const JsonNode& node) {
  return read_scalar(node, read_json_text, "a string");
}

TreeRead<bool> read_tree_bool(const JsonNode& node) {
  return read_scalar(node, read_json_bool, "a boolean");
}

TreeRead<uint64_t> read_tree_u64(const JsonNode& node) {
  return read_scalar(node, read_json_u64, "u64");
}

TreeRead<nlohmann::json> read_tree_value(const JsonNode& node) {
  return json_node_to_value(node);
}

}  // namespace velk
