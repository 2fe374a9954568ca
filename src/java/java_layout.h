// Where one Java runtime lives on disk, and the download chosen for this machine.
#pragma once

#include <string>
#include <string_view>

#include "manifest_trust/manifest.h"

namespace velk {

struct RuntimeLayout {
  std::string runtime_dir;     // <runtimes>/<id>
  std::string lock_file;       // <runtimes>/.<id>.lock
  std::string extracting_dir;  // <runtimes>/.<id>.extracting
  std::string archive;         // <cache>/<sha256>.zip or .tar.gz
  std::string partial;         // the archive path + ".part"
};

// The caller has checked `download.id` with safe_relative_path.
RuntimeLayout runtime_layout(const JavaDownload& download, const std::string& runtimes_dir,
                             const std::string& archive_cache);

// The first entry whose os and arch equal `running` byte for byte ("any" is no wildcard here),
// or nullptr.
const JavaDownload* select_java_download(const JavaConfig& java, const Platform& running);

// The first 12 bytes of the digest text for log lines; "invalid-hash" when it is shorter or
// the 12 bytes would cut a UTF-8 character.
std::string runtime_ref(std::string_view sha256);

}  // namespace velk
