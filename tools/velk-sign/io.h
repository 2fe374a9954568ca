// Whole-stream reading and writing for the tool's inputs and outputs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace velk::sign_tool {

// Every byte of `stream` up to its end, or nullopt on a read error.
std::optional<std::string> read_stream(FILE* stream);

// Every byte of the file at `path`, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Writes `bytes` to `path` (replacing it) or to standard output when `path` is
// empty; false on failure.
bool write_output(const std::string& path, const std::string& bytes);

}  // namespace velk::sign_tool
