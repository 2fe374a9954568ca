// Reads arbitrary bytes as the body of the update record answer and runs the checks the
// update check runs on it. The record is signed, but it is read and checked before its
// signature is: nothing may crash, leak or read out of bounds, and the failures keep their kinds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "portable_update/launcher_version.h"
#include "portable_update/update_record.h"
#include "portable_update/validate.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto record = velk::read_portable_update(body, "https://api.zorvek.example/updates/portable.json");
  if (!record) {
    require(record.error().kind == velk::ErrorKind::Network,
            "a record that does not read is no Network error");
    return 0;
  }
  const velk::Status valid = velk::validate_portable_update(*record);
  require(valid || valid.error().kind == velk::ErrorKind::LauncherUpdate,
          "a record that fails its checks is no LauncherUpdate error");
  (void)velk::is_newer_launcher_version(record->version);
  (void)velk::launcher_update_info_json({record->version, record->notes});
  return 0;
}
