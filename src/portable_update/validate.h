// The complete check of an update record, before it is kept and again before it is installed.
#pragma once

#include <string>
#include <vector>

#include "manifest_trust/error.h"
#include "manifest_trust/signature.h"
#include "portable_update/update_record.h"
#include "portable_update/update_settings.h"
#include "url/url.h"

namespace velk {

inline constexpr uint64_t kMinUpdateSize = 1'000'000;
inline constexpr uint64_t kMaxUpdateSize = 31'457'280;  // 30 MiB: also the download's hard cap

/// True for a version the check accepts: major.minor.patch before any "-", and a
/// text that can safely become part of the staged file's name.
bool is_accepted_update_version(std::string_view version);

/// The record's URL as the URL parser reads it; LauncherUpdate "Некорректный URL обновления"
/// when it reads none. The download fetches its href, so the host fetched is the host checked.
Result<url::Url> parse_update_url(std::string_view text);

/// True when `url` is https and its host, as the URL parser serialises it (lower case,
/// IDNA), equals one of `hosts` exactly: the download host check of an update record.
bool is_trusted_update_url(const url::Url& url, const std::vector<std::string>& hosts);

/// Success, or LauncherUpdate with the first failing check's text: version, size,
/// digest, URL, host (https and one of `settings.trusted_hosts`), then the signature
/// with the TrustedKeys document `trusted_keys` (the embedded set unless a tool
/// checks records for another build).
Status validate_portable_update(const PortableUpdate& update,
                                const UpdateSettings& settings = build_update_settings(),
                                std::string_view trusted_keys = embedded_trusted_keys());

}  // namespace velk
