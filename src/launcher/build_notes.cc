// The executable's version and kind of build as ELF notes, so that a publisher's tool reads
// them from the file without running it. The key set it trusts is a note of its own, beside
// the embedded document (src/manifest_trust).
#include <string_view>

#include "base/build_version.h"
#include "base/velk_notes.h"

namespace {

constexpr std::string_view kBuildKind = VELK_BUILD_KIND;

// Kept by the linker though nothing reads them at run time. The version note's text ends
// with a NUL.
[[gnu::used, gnu::section(".note.velk.version"), gnu::aligned(4)]] const auto kVersionNote =
    velk::make_velk_note<velk::kBuildVersion.size() + 1>(velk::kVersionNoteType, velk::kBuildVersion.data(),
                                                         velk::kBuildVersion.size());
[[gnu::used, gnu::section(".note.velk.build"), gnu::aligned(4)]] const auto kBuildKindNote =
    velk::make_velk_note<kBuildKind.size() + 1>(velk::kBuildKindNoteType, kBuildKind.data(),
                                                kBuildKind.size());

}  // namespace
