// Reading a publisher's public key from a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/expected.h"

namespace velk::sign_tool {

// The 32 raw bytes of the Ed25519 public key in `path`: either the padded Base64
// line that keygen and public-key print, or a PEM public key. An error text names
// the file and the problem (missing, a private key, another algorithm, ...).
Expected<std::vector<uint8_t>, std::string> load_public_key(const std::string& path);

}  // namespace velk::sign_tool
