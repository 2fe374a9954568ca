#include "portable_update/elf_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/update_test_support.h"
#include "manifest_trust/signature.h"
#include "portable_update/update_settings.h"
#include "testing/configured_update_hosts.h"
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

// Each note is found by its own section and type, whichever others the file carries.
TEST(ReadVelkNotes, ReadsEachNoteOfALauncher) {
  testing::TempDir dir;
  const std::string keys = "{\n  \"keys\": []\n}\n";
  testing::write_file(dir / "launcher", testing::launcher_payload(4096, "0.7.0", kReleaseBuild, keys));
  EXPECT_EQ(read_launcher_version_note(dir / "launcher"), "0.7.0");
  EXPECT_EQ(read_build_kind_note(dir / "launcher"), kReleaseBuild);
  EXPECT_EQ(read_trusted_keys_note(dir / "launcher"), keys);
  EXPECT_EQ(read_update_hosts_note(dir / "launcher"),
            (std::vector<std::string>{"api.velk.test", "velk.test"}));

  // A note under another section's name, or of another section's type, is not that note.
  testing::write_file(dir / "mixed", testing::elf_payload_with_notes(
                                         4096, {{kTrustedKeysNoteSection, kBuildKindNoteType, "demo\0"},
                                                {kBuildKindNoteSection, kTrustedKeysNoteType, keys}}));
  EXPECT_EQ(read_build_kind_note(dir / "mixed"), std::nullopt);
  EXPECT_EQ(read_trusted_keys_note(dir / "mixed"), std::nullopt);
  EXPECT_EQ(read_launcher_version_note(dir / "mixed"), std::nullopt);
}

// This test program links the embedded key set: the note a publisher's tool reads is the very
// document the signature check uses.
TEST(ReadVelkNotes, TheTrustedKeysNoteIsTheEmbeddedDocument) {
  EXPECT_EQ(read_trusted_keys_note("/proc/self/exe"), std::string(embedded_trusted_keys()));
}

// Likewise the update hosts: the note is the list the check of a record's URL compares with,
// and both are the hosts this build was configured with.
TEST(ReadVelkNotes, TheUpdateHostsNoteIsTheListTheCheckUses) {
  const auto configured =
      testing::configured_update_hosts(VELK_CONFIGURED_API_ORIGIN, VELK_CONFIGURED_UPDATE_HOSTS);
  ASSERT_FALSE(configured.empty());
  EXPECT_EQ(read_update_hosts_note("/proc/self/exe"), configured);
  EXPECT_EQ(build_update_settings().trusted_hosts, configured);
}

}  // namespace
}  // namespace velk
