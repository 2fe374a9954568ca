/*
 * Decides whether a signed manifest envelope may be used. validate_manifest_content checks the
 * algorithm and schema, the profile id length, the memory bounds, each file, each Java download,
 * and the allowed-extra and protected path lists, in that order. VELK_TRY returns the first
 * failure. validate_signed_manifest runs those rules first and only then checks the signature over
 * the canonical serialization of the parsed manifest. A duplicate check uses a set of normalized
 * paths that lives for one validation call and is shared by all its validate_file calls.
 */
#include "manifest_trust/validation.h"

#include <set>
#include <string>

#include "base/ascii.h"
#include "manifest_trust/canonical_json.h"
#include "manifest_trust/safe_path.h"
#include "manifest_trust/signature.h"
#include "url/url.h"

namespace velk {
namespace {

// Accepts exactly 64 hex digits in either case: 64 'F's pass, while 63 'a's or a trailing 'g'
// fail.
bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!is_ascii_hex_digit(c)) return false;
  return true;
}

// substr clamps to the text, so a shorter text simply compares unequal. The match is
// case-sensitive.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

LauncherError with_subject(const char* text, std::string_view subject) {
  return LauncherError::manifest(std::string(text) + std::string(subject));
}

// The URL check shared by files and Java downloads.
Status check_https_url(std::string_view url, std::string_view subject, const char* invalid_text,
                       const char* not_https_text) {
  // Text the URL parser rejects, such as "a.jar" with no scheme, gets invalid_text. Any parsed
  // scheme other than https, such as http, ftp or file, gets not_https_text.
  const auto parsed = url::parse(url);
  if (!parsed) return unexpected(with_subject(invalid_text, subject));
  if (parsed->scheme != "https") return unexpected(with_subject(not_https_text, subject));
  return {};
}

// The folder prefix is matched on the path as given, while the extension is matched on a
// lower-cased copy. So "mods/a.JAR" passes and "Mods/a.jar" fails. Types other than mod and
// resource_pack can never be optional.
bool is_allowed_optional(const ManifestFile& file) {
  const std::string lower = ascii_lowercase(file.path);
  if (file.type == "mod") return starts_with(file.path, "mods/") && ends_with(lower, ".jar");
  if (file.type == "resource_pack")
    return starts_with(file.path, "resourcepacks/") && ends_with(lower, ".zip");
  return false;
}

// The checks run in a fixed order: path safety, digest, URL, duplicate, optional kind,
// defaultEnabled, then userEditable. A file with several faults reports the earliest.
Status validate_file(const ManifestFile& file, std::set<std::string>& seen_paths) {
  VELK_TRY(safe_relative_path(file.path));
  if (!is_sha256_text(file.sha256)) return unexpected(with_subject("Некорректный SHA-256: ", file.path));
  VELK_TRY(check_https_url(file.url, file.path, "Некорректный URL: ", "Разрешён только HTTPS: "));

  // Lower-casing and turning backslashes into slashes make "mods/A.jar" and "mods\a.jar" collide
  // with "mods/a.jar". The error names the later file.
  std::string key = file.path;
  for (char& c : key) c = (c == '\\') ? '/' : ascii_lower(c);
  if (!seen_paths.insert(std::move(key)).second) return unexpected(with_subject("Повтор пути: ", file.path));

  // The policy is compared exactly, so "Optional" is an ordinary policy.
  if (file.policy == "optional" && !is_allowed_optional(file))
    return unexpected(with_subject("Опциональным может быть только JAR-мод или ZIP-ресурспак: ", file.path));
  // Tested on presence, not value: even defaultEnabled=false on a managed file is refused.
  if (file.defaultEnabled && file.policy != "optional")
    return unexpected(with_subject("defaultEnabled разрешён только для опционального файла: ", file.path));
  // Any set value limits the file to configs. true requires preserve and false forbids it, while
  // an unset value allows any policy.
  if (file.userEditable) {
    if (file.type != "config")
      return unexpected(with_subject("userEditable разрешён только для конфигов: ", file.path));
    if (*file.userEditable && file.policy != "preserve")
      return unexpected(with_subject("Изменяемый конфиг должен использовать policy=preserve: ", file.path));
    if (!*file.userEditable && file.policy == "preserve")
      return unexpected(with_subject("Защищённый конфиг не может использовать policy=preserve: ", file.path));
  }
  return {};
}

// Messages name the download's id, since a download has no file path.
Status validate_java_download(const JavaDownload& download) {
  VELK_TRY(safe_relative_path(download.executablePath));
  if (!is_sha256_text(download.sha256))
    return unexpected(with_subject("Некорректный SHA-256 Java: ", download.id));
  return check_https_url(download.url, download.id,
                         "Некорректный URL Java: ", "Для Java разрешён только HTTPS: ");
}

}  // namespace

// Algorithm and schema share one check and one message. A schema-2 manifest with a bad id reports
// the schema, because this check runs first.
Status validate_manifest_content(const SignedManifest& envelope) {
  const ProfileManifest& manifest = envelope.manifest;
  if (envelope.algorithm != "Ed25519" || manifest.schemaVersion != 1)
    return unexpected(LauncherError::manifest("Неподдерживаемая схема или алгоритм"));
  // Counts bytes, not characters: 32 two-byte Cyrillic letters are 64 bytes and pass, while 33 are
  // 66 and fail.
  if (manifest.profileId.size() < 2 || manifest.profileId.size() > 64)
    return unexpected(LauncherError::manifest("Некорректный ID профиля"));
  const Memory& memory = manifest.memory;
  // Requires minimum <= recommended <= maximum; equal bounds pass.
  if (memory.minimumMb > memory.recommendedMb || memory.recommendedMb > memory.maximumMb)
    return unexpected(LauncherError::manifest("Некорректные границы памяти"));

  // Fresh for each call, so duplicates are only detected within one manifest.
  std::set<std::string> seen_paths;
  for (const ManifestFile& file : manifest.files) VELK_TRY(validate_file(file, seen_paths));
  for (const JavaDownload& download : manifest.java.downloads) VELK_TRY(validate_java_download(download));
  // These lists only need safe relative paths; for example "C:/x" and "mods/" are refused.
  for (const std::string& path : manifest.allowedExtraFiles) VELK_TRY(safe_relative_path(path));
  for (const std::string& path : manifest.protectedDirectories) VELK_TRY(safe_relative_path(path));
  return {};
}

Status validate_signed_manifest(const SignedManifest& envelope, std::string_view trusted_keys) {
  VELK_TRY(validate_manifest_content(envelope));
  // The signature covers this serialization of the parsed values, so reordering or re-escaping the
  // received JSON does not change it.
  const std::string canonical = serialize_profile_manifest(envelope.manifest);
  // The algorithm is passed as a literal, which is safe to do because the content check already
  // required envelope.algorithm to equal it.
  return verify_signature_with_keys(trusted_keys, envelope.keyId, "Ed25519", canonical, envelope.signature);
}

}  // namespace velk
