// Reads arbitrary bytes as a command's arguments holding a manifest envelope,
// then validates what reads. Nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "manifest_trust/manifest.h"
#include "manifest_trust/validation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto envelope = velk::read_signed_manifest("prepare_profile", nlohmann::json{{"envelope", value}});
  if (envelope) (void)velk::validate_signed_manifest(*envelope);
  (void)velk::read_signed_manifest("launch_minecraft", value);
  return 0;
}
