// What every game metadata reader must hold to, whatever text it is given: a document it
// reads is JSON, and a document it refuses says where reading stopped.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "minecraft/metadata_reader.h"

namespace velk::fuzz {

// True when `message` ends with " at line L column C" (L and C decimal).
inline bool ends_with_position(const std::string& message) {
  const size_t at = message.rfind(" at line ");
  if (at == std::string::npos) return false;
  unsigned long line = 0, column = 0;
  char rest = 0;
  return std::sscanf(message.c_str() + at, " at line %lu column %lu%c", &line, &column, &rest) == 2;
}

template <class T>
void check_metadata_read(std::string_view text, const MetadataRead<T>& read) {
  if (read) {
    if (!nlohmann::json::accept(text)) {
      std::fprintf(stderr, "read a document that is no JSON\n");
      std::abort();
    }
    return;
  }
  if (!ends_with_position(read.error())) {
    std::fprintf(stderr, "failure without its position: %s\n", read.error().c_str());
    std::abort();
  }
}

}  // namespace velk::fuzz
