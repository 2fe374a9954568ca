// Recognising the executables this build can run, from their first bytes.
#pragma once

#include <cstddef>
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

}  // namespace velk
