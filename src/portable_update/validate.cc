#include "portable_update/validate.h"

#include <algorithm>

#include "base/ascii.h"
#include "manifest_trust/signature.h"
#include "portable_update/launcher_version.h"
#include "portable_update/staging.h"
#include "url/url.h"

namespace velk {
namespace {

Unexpected<LauncherError> refuse(const char* detail) {
  return unexpected(LauncherError::launcher_update(detail));
}

bool is_sha256_text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_ascii_hex_digit);
}

}  // namespace

Result<url::Url> parse_update_url(std::string_view text) {
  auto url = url::parse(text);
  if (!url) return refuse("Некорректный URL обновления");
  return std::move(*url);
}

bool is_accepted_update_version(std::string_view version) {
  // The version names the staged file, and only its part before "-" is parsed.
  return parse_launcher_version(version) && is_file_safe_version(version);
}

bool is_trusted_update_url(const url::Url& url, const std::vector<std::string>& hosts) {
  return url.scheme == "https" && url.host && std::find(hosts.begin(), hosts.end(), *url.host) != hosts.end();
}

Status validate_portable_update(const PortableUpdate& update, const UpdateSettings& settings,
                                std::string_view trusted_keys) {
  if (!is_accepted_update_version(update.version)) return refuse("Некорректная версия обновления");
  if (update.size < kMinUpdateSize || update.size > kMaxUpdateSize)
    return refuse("Некорректный размер обновления");
  if (!is_sha256_text(update.sha256)) return refuse("Некорректная контрольная сумма обновления");
  VELK_TRY_ASSIGN(url, parse_update_url(update.url));
  if (!is_trusted_update_url(url, settings.trusted_hosts))
    return refuse("Обновление получено с недоверенного сервера");
  if (!verify_signature_with_keys(trusted_keys, update.keyId, update.algorithm,
                                  portable_update_payload(update), update.signature))
    return refuse("Подпись обновления недействительна");
  return {};
}

}  // namespace velk
