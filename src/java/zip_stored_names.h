// The names of a ZIP archive's entries as the archive stores them, byte for byte.
#pragma once

#include <string>
#include <vector>

namespace velk {

// The stored names from the central directory of the open archive `fd`, in the order of
// their local headers, which is the order libarchive's reader hands the entries over.
// Empty when the central directory cannot be read this simply (damaged, or ZIP64).
std::vector<std::string> zip_stored_names(int fd);

// The name to report for entry `index`, whose name libarchive gave as `read`: the stored
// name when it is that same name with "\" read as "/", else `read` itself.
std::string zip_reported_name(int fd, size_t index, const std::string& read);

}  // namespace velk
