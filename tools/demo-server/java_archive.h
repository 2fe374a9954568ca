// The Java runtime the demo profiles download: the machine's JDK packed once as a .tar.gz
// into the state folder and reused by later starts.
#pragma once

#include <string>

#include "base/expected.h"
#include "served_files.h"

namespace velk::demo {

struct JavaArchive {
  ServedFile file;
  std::string sha256;
  std::string release_name;  // the JDK's JAVA_VERSION, e.g. "17.0.13"
};

// `state_dir`/java/<name of jdk_dir>.tar.gz, packed from `jdk_dir` when missing. The archive
// holds the runtime's folders with links resolved (the launcher refuses links in archives)
// and without the parts only a compiler needs.
Expected<JavaArchive, std::string> ensure_java_archive(const std::string& jdk_dir,
                                                       const std::string& state_dir);

}  // namespace velk::demo
