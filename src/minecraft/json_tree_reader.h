// Typed reading of a JsonNode tree with the JSON reader's messages, where each
// failure also tells the text offset at which reading stopped.
//
// Where reading stops: a value of the wrong type or range at its last byte; a
// missing member at the closing brace of its object; a record member given
// twice at the closing quote of the second key; a record array of the wrong
// length at its closing bracket.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "json/messages.h"
#include "minecraft/json_tree.h"

namespace velk {

struct TreeReadError {
  std::string message;
  size_t end = kNoTextOffset;  // the offset just past where reading stopped
};

template <class T>
using TreeRead = Expected<T, TreeReadError>;
using TreeStatus = Expected<void, TreeReadError>;

// "sequence", "map", or the scalar's description ("string \"x\"", "null", ...).
std::string describe_json_node(const JsonNode& node);

// "invalid type: <node>, expected <expectation>" at the node's end.
TreeReadError invalid_node_type(const JsonNode& node, std::string_view expectation);

// Only a string ("a string").
TreeRead<std::string> read_tree_text(const JsonNode& node);
// Only true or false ("a boolean").
TreeRead<bool> read_tree_bool(const JsonNode& node);
// Only a number without sign, fraction or exponent that fits 64 bits ("u64").
TreeRead<uint64_t> read_tree_u64(const JsonNode& node);
// Any value, held unchanged as a DOM value.
TreeRead<nlohmann::json> read_tree_value(const JsonNode& node);

// The value type T of a reader returning TreeRead<T>.
template <class Read>
using tree_read_value_t =
    std::decay_t<decltype(*std::declval<std::invoke_result_t<Read, const JsonNode&>>())>;

// Only an array ("a sequence"), its elements read in order; null is not empty.
template <class ReadElement>
TreeRead<std::vector<tree_read_value_t<ReadElement>>> read_tree_list(const JsonNode& node,
                                                                     const ReadElement& read_element) {
  if (node.kind != JsonNode::Kind::Array) return unexpected(invalid_node_type(node, "a sequence"));
  std::vector<tree_read_value_t<ReadElement>> list;
  list.reserve(node.children.size());
  for (const JsonNode& element : node.children) {
    auto item = read_element(element);
    if (!item) return unexpected(std::move(item).error());
    list.push_back(std::move(*item));
  }
  return list;
}

// Only an object ("a map"), its member values read in source order; a key
// given twice keeps its later value.
template <class ReadValue>
TreeRead<std::map<std::string, tree_read_value_t<ReadValue>>> read_tree_map(const JsonNode& node,
                                                                            const ReadValue& read_value) {
  if (node.kind != JsonNode::Kind::Object) return unexpected(invalid_node_type(node, "a map"));
  std::map<std::string, tree_read_value_t<ReadValue>> map;
  for (size_t i = 0; i < node.children.size(); ++i) {
    auto item = read_value(node.children[i]);
    if (!item) return unexpected(std::move(item).error());
    map.insert_or_assign(node.keys[i], std::move(*item));
  }
  return map;
}

template <class ReadElement>
auto tree_list_of(ReadElement read_element) {
  return [read_element](const JsonNode& node) { return read_tree_list(node, read_element); };
}

template <class ReadValue>
auto tree_map_of(ReadValue read_value) {
  return [read_value](const JsonNode& node) { return read_tree_map(node, read_value); };
}

enum class TreePresence {
  Required,   // must be present (and in an array, reached); null is a value like any other
  Optional,   // none when missing or null; an array must still reach it
  Defaulted,  // the member's default when missing or when an array ends before it; null is read
};

template <class R>
struct TreeField {
  std::string_view key;
  TreePresence presence;
  std::function<TreeStatus(const JsonNode&, R&)> read;  // reads the value into its member
};

template <class R>
struct TreeRecordLayout {
  std::string_view name;             // "Download": in "struct Download"
  std::vector<TreeField<R>> fields;  // in declaration order
};

// A member that stores what `read` returns.
template <class R, class M, class Read>
TreeField<R> tree_field(std::string_view key, M R::*member, Read read,
                        TreePresence presence = TreePresence::Required) {
  return {key, presence, [member, read](const JsonNode& node, R& record) -> TreeStatus {
            auto item = read(node);
            if (!item) return unexpected(std::move(item).error());
            record.*member = std::move(*item);
            return {};
          }};
}

// An optional member: null or missing is none, else `read` reads the value.
template <class R, class M, class Read>
TreeField<R> tree_optional_field(std::string_view key, std::optional<M> R::*member, Read read) {
  return {key, TreePresence::Optional, [member, read](const JsonNode& node, R& record) -> TreeStatus {
            if (node.is_null()) {
              (record.*member).reset();
              return {};
            }
            auto item = read(node);
            if (!item) return unexpected(std::move(item).error());
            record.*member = std::move(*item);
            return {};
          }};
}

// A member that keeps the record's default value when missing.
template <class R, class M, class Read>
TreeField<R> tree_defaulted_field(std::string_view key, M R::*member, Read read) {
  return tree_field(key, member, std::move(read), TreePresence::Defaulted);
}

// Reads a record from an object (members in source order, unknown keys
// ignored, a listed key given twice refused with "duplicate field `<key>`",
// then required members tested in declaration order) or from an array
// (elements in declaration order). Any other value is a type error.
template <class R>
TreeRead<R> read_tree_record(const JsonNode& node, const TreeRecordLayout<R>& layout) {
  R record{};
  const std::vector<TreeField<R>>& fields = layout.fields;
  if (node.kind == JsonNode::Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (size_t m = 0; m < node.children.size(); ++m) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != node.keys[m]) continue;
        if (seen[i])
          return unexpected(TreeReadError{"duplicate field `" + node.keys[m] + "`", node.key_ends[m]});
        VELK_TRY(fields[i].read(node.children[m], record));
        seen[i] = true;
        break;
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == TreePresence::Required)
        return unexpected(TreeReadError{missing_field_message(fields[i].key), node.end});
    }
    return record;
  }
  if (node.kind == JsonNode::Kind::Array) {
    const size_t count = node.children.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < count) {
        VELK_TRY(fields[i].read(node.children[i], record));
      } else if (fields[i].presence != TreePresence::Defaulted) {
        return unexpected(TreeReadError{
            invalid_length_message(i, record_length_expectation(layout.name, fields.size())), node.end});
      }
    }
    if (count > fields.size())
      return unexpected(TreeReadError{invalid_length_message(count, kFewerElementsExpectation), node.end});
    return record;
  }
  return unexpected(invalid_node_type(node, record_expectation(layout.name)));
}

// A reader of the records that `layout` describes; `layout` must outlive it.
template <class R>
auto tree_record_of(const TreeRecordLayout<R>& layout) {
  return [&layout](const JsonNode& node) { return read_tree_record(node, layout); };
}

}  // namespace velk
