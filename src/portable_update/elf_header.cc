#include "portable_update/elf_header.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_lock.h"

namespace velk {

bool has_elf_magic(std::string_view bytes) {
  return bytes.size() >= SELFMAG && bytes.substr(0, SELFMAG) == std::string_view(ELFMAG, SELFMAG);
}

bool is_x86_64_elf_program(std::string_view bytes) {
  if (bytes.size() < kElfHeaderPrefix || !has_elf_magic(bytes)) return false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned type = byte(16) | (byte(17) << 8);  // e_type, little-endian
  const unsigned machine = byte(18) | (byte(19) << 8);
  return byte(EI_CLASS) == ELFCLASS64 && byte(EI_DATA) == ELFDATA2LSB &&
         (type == ET_EXEC || type == ET_DYN) && machine == EM_X86_64;
}

std::string read_file_prefix(const std::string& path) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  std::string bytes(kElfHeaderPrefix, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace velk
