// Reading a manifest and writing its canonical bytes must be a fixed point:
// the bytes, read back and written again, are the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "manifest_trust/canonical_json.h"
#include "manifest_trust/manifest.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json input = nlohmann::json::parse(data, data + size, nullptr, false);
  if (input.is_discarded()) return 0;
  const auto first = velk::read_profile_manifest_value(input);
  if (!first) return 0;
  const std::string bytes = velk::serialize_profile_manifest(*first);

  const nlohmann::json reparsed = nlohmann::json::parse(bytes, nullptr, false);
  if (reparsed.is_discarded()) fail("canonical bytes do not parse", bytes);
  const auto second = velk::read_profile_manifest_value(reparsed);
  if (!second) fail("canonical bytes do not read", second.error() + "\n" + bytes);
  const std::string again = velk::serialize_profile_manifest(*second);
  if (again != bytes) fail("canonical bytes are not stable", bytes + "\n" + again);
  return 0;
}
