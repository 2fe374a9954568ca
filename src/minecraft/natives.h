// Unpacking the native files of a natives jar into the natives folder of a launch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// The name under which a stored entry is unpacked, or none when it is skipped: a name
// that is not safe under the Windows rules (a NUL, a root, drive or share, a ".." that
// climbs above the start; "/" and "\" both separate) on every platform, so that both
// builds unpack the same entries; anything under a first component exactly "META-INF";
// and directory entries (a stored name ending in "/" or "\").
std::optional<std::string> native_entry_name(std::string_view stored);

// Unpacks every entry of the jar that native_entry_name keeps into `destination`, in
// archive order, replacing files of the same name (a later duplicate wins). Each file is
// written beside its target and renamed over it, so a running game that has the old file
// mapped keeps its copy. Fails with Filesystem when the jar cannot be opened or a file
// cannot be written, and with Minecraft (the ZIP reader's text) when it is no ZIP archive
// or an entry cannot be read.
Status unpack_natives(const std::string& jar, const std::string& destination);

}  // namespace velk
