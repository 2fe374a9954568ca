// The signed launcher update record at the Linux record path, and the file it names.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "served_files.h"
#include "signer.h"

namespace velk::demo {

struct UpdateInput {
  std::string origin;           // where the new executable is served
  std::string running_version;  // the launcher version this build makes, e.g. "0.6.3"
  bool newer = false;           // publish a version above the running one
  // The executable to publish; none: a stand-in that is never installed (the record
  // is then not newer, and the launcher checks but never downloads it).
  std::optional<std::string> binary;
};

struct UpdatePublication {
  nlohmann::json record;
  std::string binary_path;  // URL path of the published file
  ServedFile binary;
};

// The version after `version` ("0.6.3" -> "0.6.4"); the text unchanged when it is not
// three numbers.
std::string next_patch_version(const std::string& version);

// Fails when a newer record is asked for without an executable to publish.
Expected<UpdatePublication, std::string> build_update_publication(const UpdateInput& input,
                                                                  const Signer& signer);

}  // namespace velk::demo
