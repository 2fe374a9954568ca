// The writer of canonical JSON bytes: the form that signatures cover.
//
// Object members are collected per open object and written in unsigned byte
// order of their written keys when the object closes; no whitespace, no null,
// plain decimal integers, minimal string escaping.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest_trust/manifest.h"

namespace velk {

class CanonicalJsonWriter {
 public:
  CanonicalJsonWriter();

  // Opens an object: "{" to the current target.
  void begin_canonical_object();
  // Closes the innermost object: its entries in key order, then "}".
  void end_canonical_object();
  // Closes a record's object; the same as end_canonical_object.
  void close_canonical_struct() { end_canonical_object(); }

  // A string value: quoted, with \" \\ \b \f \n \r \t and \u00xx for other bytes
  // below 0x20; every other byte as it is.
  void write_canonical_string(std::string_view text);
  void write_canonical_u64(uint64_t value);
  void write_canonical_bool(bool value);

  // An array: "[", the elements separated by ",", "]".
  template <class List, class WriteElement>
  void write_canonical_array(const List& elements, WriteElement write_element) {
    write_raw("[");
    bool first = true;
    for (const auto& element : elements) {
      if (!first) write_raw(",");
      first = false;
      write_element(*this, element);
    }
    write_raw("]");
  }

  // Starts a member of the innermost object: what follows is written as its key
  // until begin_canonical_value, then as its value until commit_canonical_entry.
  void begin_canonical_key();
  void begin_canonical_value();
  // Stores the member; a repeated key keeps one entry, with the new value.
  void commit_canonical_entry();

  // One member each: key, then value, then commit.
  void write_canonical_str_entry(std::string_view key, std::string_view value);
  void write_canonical_u32_entry(std::string_view key, uint32_t value);
  void write_canonical_u64_entry(std::string_view key, uint64_t value);
  void write_canonical_bool_entry(std::string_view key, bool value);
  // Absent values write no member.
  void write_canonical_opt_bool_entry(std::string_view key, const std::optional<bool>& value);
  void write_canonical_opt_str_entry(std::string_view key, const std::optional<std::string>& value);
  void write_canonical_string_list(std::string_view key, const std::vector<std::string>& values);
  // An absent list writes no member; a present empty one writes [].
  void write_canonical_platforms_entry(std::string_view key,
                                       const std::optional<std::vector<Platform>>& platforms);

  // The bytes written so far; complete once every object is closed.
  const std::string& output() const { return output_; }
  std::string take_output() { return std::move(output_); }

 private:
  struct Frame {
    std::string nextKey;
    std::string nextValue;
    std::map<std::string, std::string> entries;  // written key -> written value, in byte order
    bool keyDone = false;
  };

  // The output when no object is open, else the open member's key or value.
  std::string& target();
  void write_raw(std::string_view bytes) { target().append(bytes); }

  std::string output_;
  std::vector<Frame> frames_;
};

}  // namespace velk
