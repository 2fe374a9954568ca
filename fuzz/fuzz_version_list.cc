// Reads arbitrary bytes as the game's version list, which comes through the mirror unsigned.
// Nothing may crash, leak or read out of bounds (see metadata_checks.h for what must hold).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velk::fuzz::check_metadata_read(text, velk::read_version_list(text));
  return 0;
}
