// One game file brought onto the disk with its expected content: kept when it is
// already there and verifies, else downloaded over the mirror rule with five attempts.
#pragma once

#include <optional>
#include <string>

#include "http/client.h"
#include "manifest_trust/error.h"
#include "minecraft/install_context.h"
#include "minecraft/version_metadata.h"

namespace velk {

// Bodies are written, hashed and reported in pieces of at least this size (the last one
// may be shorter), so that eight parallel streams stay cheap in progress events.
inline constexpr size_t kDownloadChunkBytes = 64 * 1024;
// A file whose size nobody knows may not grow past this: an endless body must not fill
// the disk.
inline constexpr uint64_t kMaxUnknownSizeBytes = uint64_t{1} << 30;

// The target with its extension replaced by "part" ("client.jar" -> "client.part"), or
// ".part" appended when the name has none (a leading "." starts no extension).
std::string temp_download_path(const std::string& target);

// Makes sure `target` holds the file `download` describes (its url, optional sha1 in
// lower-case hex and optional size; `path` is not used). `sha256`, when given, is a
// second expected digest in lower-case hex that the caller knows from elsewhere (the
// NeoForge installer's published one); it is checked wherever the SHA-1 is.
// - An existing regular file is kept without a check when no digest is known, and when
//   its digests equal the expected texts exactly; otherwise it is replaced.
// - A download goes to the temporary file and is renamed over the target only after the
//   size (the metadata's, else the first declared Content-Length) and the digests match;
//   a mismatch (HashMismatch with the label) fails that attempt alone.
// - Attempts alternate over mirror_candidates, waiting 500 ms << attempt between them.
// Fails with Filesystem (the existing file, the folder, the final rename) or with
// Network "Не удалось загрузить <label> после 5 попыток: <last error>".
Status download_verified_file(const http::Client& client, const Download& download, const std::string& target,
                              const InstallContext& context, const std::string& label,
                              const std::optional<std::string>& sha256 = std::nullopt);

}  // namespace velk
