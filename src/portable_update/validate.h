// The complete check of an update record, before it is kept and again before it is installed.
#pragma once

#include "manifest_trust/error.h"
#include "portable_update/update_record.h"
#include "portable_update/update_settings.h"

namespace velk {

inline constexpr uint64_t kMinUpdateSize = 1'000'000;
inline constexpr uint64_t kMaxUpdateSize = 31'457'280;  // 30 MiB: also the download's hard cap

/// Success, or LauncherUpdate with the first failing check's text: version (also
/// refused when it could not safely name a file), size, digest, URL, host (https
/// and one of `settings.trusted_hosts`), then the signature with the trusted keys.
Status validate_portable_update(const PortableUpdate& update,
                                const UpdateSettings& settings = build_update_settings());

}  // namespace velk
