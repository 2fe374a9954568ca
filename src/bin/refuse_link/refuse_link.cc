// Loaded with LD_PRELOAD by tests: stands for a file system that refuses hard links (FAT,
// exFAT, many network and FUSE mounts, protected hard links). Every link() and linkat()
// fails with EPERM; each refusal appends "refused link <new path>" to the file named by
// VELK_TEST_REPORT, when there is one, so a test can tell that the refusal took place.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

void note_refusal(const char* to) {
  const char* file = getenv("VELK_TEST_REPORT");
  if (!file) return;
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = std::string("refused link ") + (to ? to : "") + "\n";
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

extern "C" int link(const char*, const char* to) noexcept {
  note_refusal(to);
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int, const char*, int, const char* to, int) noexcept {
  note_refusal(to);
  errno = EPERM;
  return -1;
}
