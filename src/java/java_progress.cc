#include "java/java_progress.h"

#include "downloader/progress.h"

namespace velk {

void JavaProgress::emit(const std::string& stage, uint64_t completed_bytes, uint64_t total_bytes,
                        uint64_t completed_files, uint64_t bytes_per_second) const {
  emit_progress(events, {stage, "Java " + std::to_string(major_version), completed_bytes, total_bytes,
                         completed_files, 1, bytes_per_second});
}

}  // namespace velk
