// The executable's version as an ELF note (section ".note.velk.version", owner "VELK"), so
// that a publisher's tool reads it from the file without running it.
#include <cstddef>
#include <cstdint>

#include "base/build_version.h"
#include "portable_update/elf_header.h"

namespace {

constexpr size_t padded(size_t size) {
  return (size + 3) & ~size_t{3};
}

struct VersionNote {
  uint32_t name_size;
  uint32_t desc_size;
  uint32_t type;
  char name[padded(sizeof velk::kVersionNoteOwner)];
  char desc[padded(velk::kBuildVersion.size() + 1)];
};

constexpr VersionNote make_note() {
  VersionNote note{
      sizeof velk::kVersionNoteOwner, velk::kBuildVersion.size() + 1, velk::kVersionNoteType, {}, {}};
  for (size_t i = 0; i < sizeof velk::kVersionNoteOwner; ++i) note.name[i] = velk::kVersionNoteOwner[i];
  for (size_t i = 0; i < velk::kBuildVersion.size(); ++i) note.desc[i] = velk::kBuildVersion[i];
  return note;
}

// Kept by the linker though nothing reads it at run time.
[[gnu::used, gnu::section(".note.velk.version"), gnu::aligned(4)]] const VersionNote kVersionNote =
    make_note();

}  // namespace
