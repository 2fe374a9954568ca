// The prepare_profile command: verify the envelope, synchronise the profile
// under its lock, honour a full-repair request, provision Java.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "downloader/sync.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

struct PrepareProfileArguments {
  SignedManifest envelope;
  std::optional<std::string> requestedDirectory;
  uint64_t bandwidthLimitKbps = 0;
  std::vector<std::string> disabledOptionalFiles;
};

// Reads the arguments in order; a failure is the command's "invalid args" rejection text.
Expected<PrepareProfileArguments, std::string> read_prepare_profile_arguments(
    const nlohmann::json& arguments);

struct PrepareProfileResult {
  std::string profileDir;
  std::string javaPath;
};

// The answer object, `profileDir` first, then `javaPath`.
nlohmann::ordered_json prepare_profile_answer(const PrepareProfileResult& result);

// Provisions the approved Java runtime: (java, runtimes folder, archive cache) → executable.
using JavaProvisioner =
    std::function<Result<std::string>(const JavaConfig&, const std::string&, const std::string&)>;

struct PrepareEnvironment {
  SyncEnvironment sync;
  // Resolves the application data folder; the error is the resolver's text.
  std::function<Expected<std::string, std::string>()> data_folder;
  JavaProvisioner provision_java;
};

Result<PrepareProfileResult> prepare_profile(const PrepareProfileArguments& arguments,
                                             PrepareEnvironment& environment);

// The request_full_repair command: writes the marker the next preparation honours.
Status request_full_repair(PrepareEnvironment& environment);

// Whether a requested profile directory names a folder inside another: once its "."
// components are dropped, the last component is a name. A root however spelt ("/", "/.",
// "//.", "/tmp/..") and "." or ".." have none.
bool has_parent_folder(std::string_view path);

// A text that is empty once white space is trimmed from both ends is blank.
bool is_blank(std::string_view text);

}  // namespace velk
