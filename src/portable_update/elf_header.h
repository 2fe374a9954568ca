// Recognising the executables this build can run, from their first bytes, and the
// version note a launcher executable carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Enough of an ELF header to read its class, byte order, type and machine.
inline constexpr size_t kElfHeaderPrefix = 20;

/// True when `bytes` start with the ELF magic.
bool has_elf_magic(std::string_view bytes);

/// True when `bytes` start like a 64-bit little-endian x86-64 ELF program
/// (an executable or a position-independent one).
bool is_x86_64_elf_program(std::string_view bytes);

/// Up to kElfHeaderPrefix first bytes of the file; "" when it cannot be read.
std::string read_file_prefix(const std::string& path);

// The launcher's executable names its version in an ELF note of this section, owner and type.
inline constexpr char kVersionNoteSection[] = ".note.velk.version";
inline constexpr char kVersionNoteOwner[] = "VELK";
inline constexpr uint32_t kVersionNoteType = 1;

/// The version text of the file's launcher version note; nullopt when the file cannot be
/// read, is no 64-bit little-endian ELF file, or has no such note.
std::optional<std::string> read_launcher_version_note(const std::string& path);

}  // namespace velk
