// The swap's copy on a full disk: the installed launcher stays whole and starts again, no
// half-copied executable is left, and the next swap with room succeeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bin/swap.h"
#include "bin/swap_test_support.h"
#include "testing/small_volume.h"
#include "testing/volume_filler.h"

namespace velk {
namespace {

namespace stdfs = std::filesystem;
using Call = std::vector<std::string>;

TEST(SwapOnAFullDisk, TheCopyFailsWithTheCauseAndTheOldLauncherStaysAndStarts) {
  const testing::SwapLayout s;  // the staged copy lies on the ordinary disk
  // Room for the old launcher and the new one beside it, not for more.
  const testing::SmallVolume volume(s.old_bytes.size() + s.new_bytes.size() + 1024 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no small file system: " << volume.why_not();
  const std::string installed = volume / "velk/velk-launcher";
  testing::write_executable(installed, s.old_bytes);
  std::vector<Call> started;
  SwapOptions options;
  options.running_executable = [&]() -> Result<std::string> { return s.staged; };
  options.open_running_executable = [&]() -> Result<platform::UniqueFd> {
    return platform::UniqueFd(::open(s.staged.c_str(), O_RDONLY | O_CLOEXEC));
  };
  options.old_launcher_running = [](const std::string&) { return false; };
  options.start_process = [&](const std::string& program, const std::vector<std::string>& args) -> Status {
    Call call = {program};
    call.insert(call.end(), args.begin(), args.end());
    started.push_back(call);
    return {};
  };

  testing::VolumeFiller filler(volume / "filler", s.new_bytes.size() / 2);
  const auto full = apply_portable_update(installed, options);

  ASSERT_FALSE(full);
  EXPECT_EQ(display_text(full.error().error),
            "Ошибка файловой системы: No space left on device (os error 28)");
  EXPECT_TRUE(full.error().restarted_old);
  EXPECT_EQ(testing::slurp(installed), s.old_bytes);
  EXPECT_FALSE(stdfs::exists(installed + std::string(kNewSuffix))) << "half a copy is not left beside it";
  EXPECT_FALSE(stdfs::exists(installed + std::string(kBackupSuffix)));
  EXPECT_EQ(started, (std::vector<Call>{{installed, std::string(kUpdateFailedArgument), "0.7.0"}}));

  filler.free_all();
  started.clear();
  ASSERT_TRUE(apply_portable_update(installed, options));
  EXPECT_EQ(testing::slurp(installed), s.new_bytes);
  EXPECT_EQ(started.size(), 1u);
}

}  // namespace
}  // namespace velk
