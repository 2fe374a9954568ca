// The ELF notes a launcher executable carries, so that a publisher's tool reads what the
// program is from the file without running it: its version, its kind of build and the key set
// it trusts, and the hosts it takes an update from. Each is a note of owner "VELK" in a section
// of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

inline constexpr char kVelkNoteOwner[] = "VELK";

// The section names are repeated as literals where the notes are defined (a section
// attribute takes no constant); the launcher's own test reads each back by these.
inline constexpr char kVersionNoteSection[] = ".note.velk.version";
inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr char kTrustedKeysNoteSection[] = ".note.velk.trusted_keys";
inline constexpr uint32_t kTrustedKeysNoteType = 2;
inline constexpr char kBuildKindNoteSection[] = ".note.velk.build";
inline constexpr uint32_t kBuildKindNoteType = 3;
inline constexpr char kUpdateHostsNoteSection[] = ".note.velk.update_hosts";
inline constexpr uint32_t kUpdateHostsNoteType = 4;

// The build kinds: a release trusts only the publisher's key set; a development build trusts
// a key made in its build folder; a demo build also talks to the loopback demo services.
inline constexpr char kReleaseBuild[] = "release";
inline constexpr char kDevelopmentBuild[] = "development";
inline constexpr char kDemoBuild[] = "demo";

constexpr size_t padded_note_size(size_t size) {
  return (size + 3) & ~size_t{3};
}

// One note as it lies in its section: the header, the owner and `DescSize` bytes of
// description, each padded to 4 bytes.
template <size_t DescSize>
struct VelkNote {
  uint32_t name_size;
  uint32_t desc_size;
  uint32_t type;
  char name[padded_note_size(sizeof kVelkNoteOwner)];
  char desc[padded_note_size(DescSize)];
};

// The note of `type` whose description is `DescSize` bytes: the first `count` from `bytes`,
// then zeros.
template <size_t DescSize, typename Byte>
constexpr VelkNote<DescSize> make_velk_note(uint32_t type, const Byte* bytes, size_t count) {
  VelkNote<DescSize> note{sizeof kVelkNoteOwner, DescSize, type, {}, {}};
  for (size_t i = 0; i < sizeof kVelkNoteOwner; ++i) note.name[i] = kVelkNoteOwner[i];
  for (size_t i = 0; i < count && i < DescSize; ++i) note.desc[i] = static_cast<char>(bytes[i]);
  return note;
}

}  // namespace velk
