// Start-up failures of the real executable: each ends with code 101 and the reason on standard
// error, before any window exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/build_version.h"
#include "manifest_trust/signature.h"
#include "portable_update/elf_header.h"
#include "portable_update/update_settings.h"
#include "testing/configured_update_hosts.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

struct FailedStart {
  const char* name;
  void (*prepare)(const fs::path& data_home);  // makes the data folder unusable in its own way
  const char* reason;                          // how standard error names the failed step
};

const FailedStart kCases[] = {
    {"log folder blocked by a file",
     [](const fs::path& data_home) { testing::write_file(data_home / "ru.zorvek.launcher", "not a folder"); },
     "DiagnosticLog("},
    {"log file is a folder",
     [](const fs::path& data_home) {
       fs::create_directories(data_home / "ru.zorvek.launcher/logs/velk-launcher-diagnostic.log");
     },
     "DiagnosticLog("},
    {"no display", [](const fs::path&) {}, "Shell(\"cannot open the display\")"},
};

void PrintTo(const FailedStart& start, std::ostream* out) {
  *out << start.name;
}

class LauncherStart : public ::testing::TestWithParam<FailedStart> {};

TEST_P(LauncherStart, FailsWithCode101AndTheReason) {
  testing::TempDir dir;
  const fs::path data_home = dir.path() / "data";
  fs::create_directories(data_home);
  GetParam().prepare(data_home);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const auto run = testing::run_process(dir.path() / "run", VELK_LAUNCHER, {});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err.rfind("VELK Launcher failed to start: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherStart, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(LauncherStart, TheLogIsOpenBeforeTheWindowIsTried) {
  // Without a display the start fails after the diagnostic log was opened in the data folder.
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const auto run = testing::run_process(dir.path() / "run", VELK_LAUNCHER, {});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "ru.zorvek.launcher/logs/velk-launcher-diagnostic.log"));
}

// A publisher's tool reads these from the file: the version the launcher runs as, its kind of
// build, the very key set it verifies with and the hosts it takes an update from.
TEST(LauncherExecutable, CarriesItsVersionKindKeySetAndUpdateHostsInNotes) {
  EXPECT_EQ(read_launcher_version_note(VELK_LAUNCHER), std::string(kBuildVersion));
  EXPECT_EQ(read_build_kind_note(VELK_LAUNCHER), std::string(VELK_BUILD_KIND));
  EXPECT_EQ(read_trusted_keys_note(VELK_LAUNCHER), std::string(embedded_trusted_keys()));
  // Compared with what the build was configured with, not with anything the build wrote.
  EXPECT_EQ(read_update_hosts_note(VELK_LAUNCHER),
            testing::configured_update_hosts(VELK_CONFIGURED_API_ORIGIN, VELK_CONFIGURED_UPDATE_HOSTS));
}

}  // namespace
}  // namespace velk
