// Recognising the executables this build can run, from their first bytes, and the
// notes a launcher executable carries (base/velk_notes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/velk_notes.h"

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

/// The description of the file's first note of owner "VELK" and `type` in the section
/// `section`, up to its first NUL; nullopt when the file cannot be read, is no 64-bit
/// little-endian ELF file, or has no such note.
std::optional<std::string> read_velk_note(const std::string& path, std::string_view section, uint32_t type);

/// The launcher's version text, as its version note names it.
std::optional<std::string> read_launcher_version_note(const std::string& path);

/// The TrustedKeys document the launcher embeds and verifies with.
std::optional<std::string> read_trusted_keys_note(const std::string& path);

/// The kind of build: kReleaseBuild, kDevelopmentBuild or kDemoBuild.
std::optional<std::string> read_build_kind_note(const std::string& path);

/// The hosts the launcher takes an update's executable from, in the order it lists them:
/// the very list its check of an update record's URL compares with.
std::optional<std::vector<std::string>> read_update_hosts_note(const std::string& path);

}  // namespace velk
