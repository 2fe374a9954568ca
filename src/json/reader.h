// Typed reading of nlohmann::json values with the reader's exact messages.
//
// Value readers turn one DOM value into a C++ value; a record reader walks a
// table of fields (key, presence, read function) in declaration order, from an
// object (by key) or from an array (by position). Errors are message strings.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "json/describe.h"
#include "json/messages.h"

namespace velk {

template <class T>
using JsonRead = Expected<T, std::string>;
using JsonStatus = Expected<void, std::string>;

// Only a JSON string ("a string").
JsonRead<std::string> read_json_text(const nlohmann::json& value);
// Only true or false ("a boolean").
JsonRead<bool> read_json_bool(const nlohmann::json& value);
// Only an integer-written number in range ("u16", "u32", "u64"). Negative or too
// large integers are value errors; fractions, exponents and integers beyond 64
// bits (parsed as floating point) are type errors.
JsonRead<uint16_t> read_json_u16(const nlohmann::json& value);
JsonRead<uint32_t> read_json_u32(const nlohmann::json& value);
JsonRead<uint64_t> read_json_u64(const nlohmann::json& value);

// The value type T of a reader returning JsonRead<T>.
template <class Read>
using json_read_value_t =
    std::decay_t<decltype(*std::declval<std::invoke_result_t<Read, const nlohmann::json&>>())>;

// Only an array ("a sequence"), its elements read in order; null is not empty.
template <class ReadElement>
JsonRead<std::vector<json_read_value_t<ReadElement>>> read_json_list(const nlohmann::json& value,
                                                                     ReadElement read_element) {
  if (!value.is_array()) return unexpected(invalid_type_message(describe_json_value(value), "a sequence"));
  std::vector<json_read_value_t<ReadElement>> list;
  list.reserve(value.size());
  for (const nlohmann::json& element : value) {
    auto item = read_element(element);
    if (!item) return unexpected(std::move(item).error());
    list.push_back(std::move(*item));
  }
  return list;
}

// Null is absent; any other value is read by `read`.
template <class Read>
JsonRead<std::optional<json_read_value_t<Read>>> read_json_optional(const nlohmann::json& value, Read read) {
  if (value.is_null()) return std::optional<json_read_value_t<Read>>();
  auto item = read(value);
  if (!item) return unexpected(std::move(item).error());
  return std::optional<json_read_value_t<Read>>(std::move(*item));
}

// A reader of lists whose elements `read_element` reads.
template <class ReadElement>
auto json_list_of(ReadElement read_element) {
  return [read_element](const nlohmann::json& value) { return read_json_list(value, read_element); };
}

enum class FieldPresence {
  Required,          // must be present (and in an array, reached)
  Optional,          // absent when missing or null; an array must still reach it
  DefaultEmptyList,  // the empty list when missing or when an array ends before it
};

template <class R>
struct JsonField {
  std::string_view key;
  FieldPresence presence;
  std::function<JsonStatus(const nlohmann::json&, R&)> read;  // reads the value into its member
};

template <class R>
struct JsonRecordLayout {
  std::string_view name;             // "ProfileManifest": in "struct ProfileManifest"
  std::vector<JsonField<R>> fields;  // in declaration order
};

// A field that stores what `read` returns.
template <class R, class M, class Read>
JsonField<R> json_field(std::string_view key, M R::*member, Read read,
                        FieldPresence presence = FieldPresence::Required) {
  return {key, presence, [member, read](const nlohmann::json& value, R& record) -> JsonStatus {
            auto item = read(value);
            if (!item) return unexpected(std::move(item).error());
            record.*member = std::move(*item);
            return {};
          }};
}

// An optional member: null or missing is absent, else `read` reads the value.
template <class R, class M, class Read>
JsonField<R> json_optional_field(std::string_view key, std::optional<M> R::*member, Read read) {
  return json_field(
      key, member, [read](const nlohmann::json& value) { return read_json_optional(value, read); },
      FieldPresence::Optional);
}

// A list member that is empty when missing; null is still an error.
template <class R, class M, class ReadElement>
JsonField<R> json_list_field_or_empty(std::string_view key, std::vector<M> R::*member,
                                      ReadElement read_element) {
  return json_field(key, member, json_list_of(read_element), FieldPresence::DefaultEmptyList);
}

// Reads a record from an object (members in the object's key order, unknown keys
// ignored, then required members tested in declaration order) or from an array
// (elements in declaration order). Any other value is a type error.
template <class R>
JsonRead<R> read_json_record(const nlohmann::json& value, const JsonRecordLayout<R>& layout) {
  R record{};
  const std::vector<JsonField<R>>& fields = layout.fields;
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto member = value.begin(); member != value.end(); ++member) {
      const std::string& key = member.key();
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        VELK_TRY(fields[i].read(member.value(), record));
        seen[i] = true;
        break;
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == FieldPresence::Required)
        return unexpected(missing_field_message(fields[i].key));
    }
    return record;
  }
  if (value.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < value.size()) {
        VELK_TRY(fields[i].read(value[i], record));
      } else if (fields[i].presence != FieldPresence::DefaultEmptyList) {
        return unexpected(invalid_length_message(i, record_length_expectation(layout.name, fields.size())));
      }
    }
    if (value.size() > fields.size())
      return unexpected(invalid_length_message(value.size(), kFewerElementsExpectation));
    return record;
  }
  return unexpected(invalid_type_message(describe_json_value(value), record_expectation(layout.name)));
}

}  // namespace velk
