// The one rule every manifest path must pass before it is joined to a directory.
#pragma once

#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// The same text when it is a safe relative path ("/"-separated, no empty, "."
// or ".." segment, no NUL, backslash, drive or root); else UnsafePath with the text.
Result<std::string> safe_relative_path(std::string_view text);

}  // namespace velk
