/*
 * Builds the signed launcher update record and the in-memory file it points to. The version is
 * either the running version or its next patch. The file is either the given executable or 1 MiB
 * of zero bytes. The signature covers the serialized version, notes, URL, SHA-256 and size, and
 * the record carries the signer's key id.
 */
#include "update_publication.h"

#include <cstdio>

#include "digests.h"
#include "manifest_trust/canonical_json.h"

namespace velk::demo {

std::string next_patch_version(const std::string& version) {
  unsigned major = 0, minor = 0, patch = 0;
  char rest = 0;
  // Exactly three conversions means nothing follows the three numbers. "0.6.3-rc" fills rest and
  // gives 4, and "0.6" gives 2; both return the text unchanged.
  if (std::sscanf(version.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &rest) != 3) return version;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch + 1);
}

Expected<UpdatePublication, std::string> build_update_publication(const UpdateInput& input,
                                                                  const Signer& signer) {
  if (input.newer && !input.binary) return unexpected(std::string("a newer update needs --update-binary"));
  UpdatePublication out;
  const std::string version = input.newer ? next_patch_version(input.running_version) : input.running_version;
  // The launcher refuses records of less than 1 MB, so the stand-in is that large.
  std::string bytes = input.binary ? *input.binary : std::string(1 << 20, '\0');
  out.binary_path = "/files/update/velk-launcher-" + version;
  const std::string url = input.origin + out.binary_path;
  const std::string sha256 = sha256_hex(bytes);
  const std::string notes =
      input.newer ? "Демонстрационное обновление: новая сборка лаунчера." : "Текущая версия лаунчера.";
  const uint64_t size = bytes.size();
  out.binary = served_file(std::move(bytes));
  out.record = {
      {"version", version},
      {"notes", notes},
      {"url", url},
      {"sha256", sha256},
      {"size", size},
      {"signature", signer.sign_base64(serialize_update_payload(version, notes, url, sha256, size))},
      {"algorithm", "Ed25519"},
      {"keyId", signer.key_id()}};
  return out;
}

}  // namespace velk::demo
