// Hex digests of the files the demo serves, as the launcher compares them (lower case).
#pragma once

#include <string>
#include <string_view>

namespace velk::demo {

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace velk::demo
