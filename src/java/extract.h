// Safe unpacking of a Java runtime archive.
#pragma once

#include <string>

#include "manifest_trust/error.h"

namespace velk {

// Unpacks `archive_path` into the existing directory `destination`: a ZIP when `kind` is
// exactly "zip", otherwise a gzip-compressed tar. Each entry passes the launcher's checks
// before anything of it is written; entries written before a failure stay.
// Failures: the archive cannot be opened, or (ZIP) a file cannot be created, written or its
// data read: Filesystem. Unreadable archive or entry, a tar that is not gzip-compressed, a
// ZIP name leaving the destination (its stored name), a tar link ("Ссылки в runtime-архиве
// запрещены"), an absolute or ".." tar path or a tar entry that is neither a file nor a
// directory (the path) or a disk-writer failure: JavaArchive.
Status extract_runtime_archive(const std::string& archive_path, const std::string& destination,
                               const std::string& kind);

}  // namespace velk
