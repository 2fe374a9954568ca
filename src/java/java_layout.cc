#include "java/java_layout.h"

#include "downloader/fs_ops.h"

namespace velk {

RuntimeLayout runtime_layout(const JavaDownload& download, const std::string& runtimes_dir,
                             const std::string& archive_cache) {
  const std::string ext = download.archive == "zip" ? "zip" : "tar.gz";
  RuntimeLayout layout;
  layout.runtime_dir = fs::join(runtimes_dir, download.id);
  layout.lock_file = fs::join(runtimes_dir, "." + download.id + ".lock");
  layout.extracting_dir = fs::join(runtimes_dir, "." + download.id + ".extracting");
  layout.archive = fs::join(archive_cache, download.sha256 + "." + ext);
  layout.partial = layout.archive + ".part";
  return layout;
}

const JavaDownload* select_java_download(const JavaConfig& java, const Platform& running) {
  for (const JavaDownload& download : java.downloads)
    if (download.platform.os == running.os && download.platform.arch == running.arch) return &download;
  return nullptr;
}

std::string runtime_ref(std::string_view sha256) {
  if (sha256.size() < 12) return "invalid-hash";
  // A UTF-8 continuation byte right after the cut means the cut splits a character.
  if (sha256.size() > 12 && (static_cast<unsigned char>(sha256[12]) & 0xC0) == 0x80) return "invalid-hash";
  return std::string(sha256.substr(0, 12));
}

}  // namespace velk
