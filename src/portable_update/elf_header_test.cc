#include "portable_update/elf_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/update_test_support.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

// Offset of the note section's bytes in elf_payload_with_version's layout: after the
// 64-byte header and the 30 bytes of section names, padded to 4.
constexpr size_t kNoteAt = 96;

TEST(ReadLauncherVersionNote, ReadsTheNoteAndRefusesWhatIsNotOne) {
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"the note", [] { return testing::elf_payload_with_version(4096, "0.7.0"); }, "0.7.0"},
      {"a longer version", [] { return testing::elf_payload_with_version(4096, "12.345.6789"); },
       "12.345.6789"},
      {"no section table", [] { return testing::elf_payload(4096); }, std::nullopt},
      {"another owner",
       [] {
         std::string bytes = testing::elf_payload_with_version(4096, "0.7.0");
         bytes[kNoteAt + 12] = 'X';  // "XELK"
         return bytes;
       },
       std::nullopt},
      {"another note type",
       [] {
         std::string bytes = testing::elf_payload_with_version(4096, "0.7.0");
         bytes[kNoteAt + 8] = 2;
         return bytes;
       },
       std::nullopt},
      {"a description past its section",
       [] {
         std::string bytes = testing::elf_payload_with_version(4096, "0.7.0");
         bytes[kNoteAt + 4] = 100;
         return bytes;
       },
       std::nullopt},
      {"a section table past the end",
       [] { return testing::elf_payload_with_version(4096, "0.7.0").substr(0, 200); }, std::nullopt},
      {"a 32-bit file",
       [] {
         std::string bytes = testing::elf_payload_with_version(4096, "0.7.0");
         bytes[4] = 1;
         return bytes;
       },
       std::nullopt},
      {"not ELF", [] { return std::string(4096, 'x'); }, std::nullopt},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    testing::write_file(path, c.bytes());
    EXPECT_EQ(read_launcher_version_note(path), c.version) << c.name;
  }
  EXPECT_EQ(read_launcher_version_note(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace velk
