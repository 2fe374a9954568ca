// Checks of the texts that game metadata and the manifest turn into paths and URL
// segments. Metadata arrives unsigned through the mirror: none of it may write outside
// the game folder or reshape a service URL.
#pragma once

#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// `base` joined with `relative` when `relative` is a safe relative path; else Minecraft
// naming the text.
Result<std::string> join_metadata_path(const std::string& base, std::string_view relative);

// The text when it can stand as one URL path segment: not empty, not "." or "..", and
// without "/", "\" (a separator in https URLs), "?", "#" or "%"; else Minecraft naming it.
Result<std::string> url_path_segment(std::string_view text);

}  // namespace velk
