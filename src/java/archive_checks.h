// Checks of the cached runtime archive before and after a download. They block; callers run
// them on the pool.
#pragma once

#include <string>

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

// Whether `archive` is a regular file (links followed) with the expected digest. Anything
// else standing at the path is deleted. Failures to read or delete fail the check.
Result<bool> keep_cached_archive(const std::string& archive, const std::string& sha256);

// The downloaded archive has the manifest's size ("Размер архива не совпал") and digest
// (HashMismatch with the id, the archive deleted).
Status verify_runtime_archive(const std::string& archive, const JavaDownload& download);

}  // namespace velk
