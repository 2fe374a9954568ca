#include "portable_update/elf_header.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_lock.h"
#include "portable_update/update_settings.h"

namespace velk {
namespace {

// Section tables and note sections are small; anything larger is not the launcher's.
constexpr size_t kMaxSections = 4096;
constexpr size_t kMaxSectionNames = 1 << 20;
constexpr size_t kMaxNoteSection = 1 << 16;  // a key set of some hundred keys

bool read_at(int fd, uint64_t offset, void* into, size_t size) {
  auto* bytes = static_cast<char*>(into);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::pread(fd, bytes + filled, size - filled, static_cast<off_t>(offset + filled));
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> read_section(int fd, const Elf64_Shdr& section, size_t limit) {
  if (section.sh_type == SHT_NOBITS || section.sh_size > limit) return std::nullopt;
  std::string bytes(section.sh_size, '\0');
  if (!read_at(fd, section.sh_offset, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

// The description of the first note of `owner` and `type` in a note section's bytes,
// up to its first NUL.
std::optional<std::string> find_note(std::string_view notes, std::string_view owner, uint32_t type) {
  const auto padded = [](uint64_t size) { return (size + 3) & ~uint64_t{3}; };
  while (notes.size() >= 12) {
    uint32_t header[3];
    std::memcpy(header, notes.data(), sizeof header);
    const uint64_t name_size = header[0], desc_size = header[1];
    const uint64_t name_at = 12, desc_at = name_at + padded(name_size);
    if (desc_at > notes.size() || desc_size > notes.size() - desc_at) return std::nullopt;
    const std::string_view name = notes.substr(name_at, name_size);
    if (header[2] == type && name.size() == owner.size() + 1 && name.substr(0, owner.size()) == owner &&
        name.back() == '\0') {
      const std::string_view desc = notes.substr(desc_at, desc_size);
      return std::string(desc.substr(0, desc.find('\0')));
    }
    notes.remove_prefix(std::min<uint64_t>(notes.size(), desc_at + padded(desc_size)));
  }
  return std::nullopt;
}

}  // namespace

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

std::optional<std::string> read_velk_note(const std::string& path, std::string_view section_name,
                                          uint32_t type) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  Elf64_Ehdr header;
  if (!read_at(file.get(), 0, &header, sizeof header)) return std::nullopt;
  const std::string_view ident(reinterpret_cast<const char*>(header.e_ident), EI_NIDENT);
  if (!has_elf_magic(ident) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB)
    return std::nullopt;
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > kMaxSections ||
      header.e_shstrndx >= header.e_shnum)
    return std::nullopt;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(file.get(), header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return std::nullopt;
  const auto names = read_section(file.get(), sections[header.e_shstrndx], kMaxSectionNames);
  if (!names) return std::nullopt;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_NOTE || section.sh_name >= names->size()) continue;
    if (std::string_view(names->c_str() + section.sh_name) != section_name) continue;
    const auto notes = read_section(file.get(), section, kMaxNoteSection);
    if (!notes) return std::nullopt;
    return find_note(*notes, kVelkNoteOwner, type);
  }
  return std::nullopt;
}

std::optional<std::string> read_launcher_version_note(const std::string& path) {
  return read_velk_note(path, kVersionNoteSection, kVersionNoteType);
}

std::optional<std::string> read_trusted_keys_note(const std::string& path) {
  return read_velk_note(path, kTrustedKeysNoteSection, kTrustedKeysNoteType);
}

std::optional<std::string> read_build_kind_note(const std::string& path) {
  return read_velk_note(path, kBuildKindNoteSection, kBuildKindNoteType);
}

std::optional<std::vector<std::string>> read_update_hosts_note(const std::string& path) {
  const auto text = read_velk_note(path, kUpdateHostsNoteSection, kUpdateHostsNoteType);
  if (!text) return std::nullopt;
  return split_update_hosts(*text);
}

}  // namespace velk
