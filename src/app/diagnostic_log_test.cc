#include "app/diagnostic_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The line with its time stamp masked: the record and the expectation may fall in two seconds.
std::string untimed(const std::string& line) {
  static const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
  return std::regex_replace(line, stamp, "[date][time]", std::regex_constants::format_first_only);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DiagnosticLogTest : public ::testing::Test {
 protected:
  std::string log_path() const { return dir_ / kDiagnosticLogFileName; }
  std::unique_ptr<DiagnosticLog> open_log(int echo_fd = -1) {
    auto opened = open_diagnostic_log(dir_.str(), echo_fd);
    EXPECT_TRUE(opened) << opened.error();
    return opened ? std::move(*opened) : nullptr;
  }
  void prefill(uint64_t bytes) { testing::write_file(log_path(), std::string(bytes, 'p')); }

  testing::TempDir dir_;
};

TEST_F(DiagnosticLogTest, WritesOneUtcLinePerRecordToTheFileAndTheEcho) {
  // A zone far from UTC, so that local time would show.
  const std::string saved_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
  ::setenv("TZ", "XYZ-10", 1);
  ::tzset();
  const std::string echo_path = dir_ / "echo";
  const int echo = ::open(echo_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(echo, 0);
  const std::time_t before = std::time(nullptr);
  {
    auto diagnostic = open_log(echo);
    ASSERT_TRUE(diagnostic);
    diagnostic->install();
    log::info(log::kTargetLib, "started");
    log::warn(log::kTargetJava, "медленно");
    log::error(log::kTargetDownloader, "failed: x");
  }
  log::info(log::kTargetLib, "after the log was closed");
  const std::time_t after = std::time(nullptr);
  ::close(echo);
  ::setenv("TZ", saved_tz.c_str(), 1);
  if (saved_tz.empty()) ::unsetenv("TZ");
  ::tzset();

  const std::string text = testing::read_file(log_path());
  EXPECT_EQ(testing::read_file(echo_path), text);
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::string expected_rest[] = {"[velk_launcher_lib][INFO] started",
                                       "[velk_launcher_lib::java][WARN] медленно",
                                       "[velk_launcher_lib::downloader][ERROR] failed: x"};
  const std::regex shape(R"(\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\](.*))");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
    EXPECT_EQ(m[7].str(), expected_rest[i]);
    std::tm stamp{};
    stamp.tm_year = std::stoi(m[1]) - 1900;
    stamp.tm_mon = std::stoi(m[2]) - 1;
    stamp.tm_mday = std::stoi(m[3]);
    stamp.tm_hour = std::stoi(m[4]);
    stamp.tm_min = std::stoi(m[5]);
    stamp.tm_sec = std::stoi(m[6]);
    const std::time_t written = ::timegm(&stamp);
    EXPECT_GE(written, before) << lines[i];
    EXPECT_LE(written, after) << lines[i];
  }
}

TEST_F(DiagnosticLogTest, TheFileIsOpenedCloseOnExec) {
  auto diagnostic = open_log();
  ASSERT_TRUE(diagnostic);
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) != fs::path(log_path())) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(DiagnosticLogTest, AFileAtTheLimitIsReplacedAtOpening) {
  const struct {
    uint64_t existing;
    bool kept;
  } cases[] = {{kDiagnosticLogSizeLimit, false},
               {kDiagnosticLogSizeLimit + 7, false},
               {kDiagnosticLogSizeLimit - 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    prefill(c.existing);
    auto diagnostic = open_log();
    ASSERT_TRUE(diagnostic);
    EXPECT_EQ(fs::file_size(log_path()), c.kept ? c.existing : 0u);
  }
}

TEST_F(DiagnosticLogTest, ARecordThatWouldPassTheLimitStartsANewFile) {
  const log::Record record{log::Level::Info, log::kTargetLib, "a record"};
  const size_t line_length = diagnostic_log_line(record).size();

  // A record that fills the file exactly to the limit is appended...
  prefill(kDiagnosticLogSizeLimit - line_length);
  auto diagnostic = open_log();
  ASSERT_TRUE(diagnostic);
  diagnostic->append(record);
  EXPECT_EQ(fs::file_size(log_path()), kDiagnosticLogSizeLimit);
  // ...and the next one begins a new file that holds only it.
  diagnostic->append(record);
  EXPECT_EQ(untimed(testing::read_file(log_path())), untimed(diagnostic_log_line(record)));

  // A file ten bytes short keeps growing until a record would pass the limit.
  diagnostic.reset();
  prefill(kDiagnosticLogSizeLimit - 10);
  diagnostic = open_log();
  ASSERT_TRUE(diagnostic);
  diagnostic->append(record);
  EXPECT_EQ(untimed(testing::read_file(log_path())), untimed(diagnostic_log_line(record)));
}

TEST_F(DiagnosticLogTest, ARecordLongerThanTheLimitIsWrittenWhole) {
  const std::string huge(kDiagnosticLogSizeLimit + 100, 'h');
  const log::Record big{log::Level::Warn, log::kTargetLib, huge};
  for (const bool file_had_content : {false, true}) {
    SCOPED_TRACE(file_had_content);
    fs::remove(log_path());
    auto diagnostic = open_log();
    ASSERT_TRUE(diagnostic);
    if (file_had_content) diagnostic->append({log::Level::Info, log::kTargetLib, "small"});
    diagnostic->append(big);
    const std::string text = testing::read_file(log_path());
    EXPECT_EQ(text.size(), diagnostic_log_line(big).size());
    EXPECT_EQ(lines_of(text).size(), 1u);
    EXPECT_TRUE(text.ends_with("[WARN] " + huge + "\n"));
  }
}

TEST_F(DiagnosticLogTest, RecordsFromThreadsNeverInterleave) {
  constexpr int kThreads = 8, kRecords = 300;
  const std::string echo_path = dir_ / "echo";
  const int echo = ::open(echo_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(echo, 0);
  // About 4.9 MB in all, so that the file also rotates part of the way through.
  prefill(2'000'000);
  auto diagnostic = open_log(echo);
  ASSERT_TRUE(diagnostic);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kRecords; ++n) {
        const std::string message =
            std::to_string(t) + ":" + std::to_string(n) + ":" + std::string(2000, 'a' + t);
        diagnostic->append({log::Level::Info, log::kTargetLib, message});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  diagnostic.reset();
  ::close(echo);

  const std::regex whole(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velk_launcher_lib\]\[INFO\] (\d):(\d+):([a-h])\3{1999})");
  const auto check_lines = [&](const std::string& text, std::set<std::string>* seen) {
    ASSERT_EQ(text.back(), '\n');
    for (const std::string& line : lines_of(text)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
      EXPECT_EQ(m[3].str()[0], 'a' + std::stoi(m[1]));
      EXPECT_TRUE(seen->insert(m[1].str() + ":" + m[2].str()).second) << "written twice";
    }
  };
  std::set<std::string> echoed, in_file;
  check_lines(testing::read_file(echo_path), &echoed);
  EXPECT_EQ(echoed.size(), size_t{kThreads * kRecords});
  const std::string file = testing::read_file(log_path());
  EXPECT_LT(file.size(), kDiagnosticLogSizeLimit);
  EXPECT_EQ(file.find('p'), std::string::npos) << "the file was not started anew";
  check_lines(file, &in_file);
  EXPECT_GT(in_file.size(), 0u);
}

TEST_F(DiagnosticLogTest, AFailedEchoLosesOnlyTheEcho) {
  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  auto diagnostic = open_log(read_only);
  ASSERT_TRUE(diagnostic);
  diagnostic->append({log::Level::Info, log::kTargetLib, "kept"});
  diagnostic.reset();
  ::close(read_only);
  EXPECT_TRUE(testing::read_file(log_path()).ends_with("[INFO] kept\n"));
}

TEST_F(DiagnosticLogTest, ALinkAtTheFolderIsReplacedAndItsTargetKept) {
  // A file at the size limit would be deleted at opening, had the link been followed.
  const std::string outside = dir_ / "outside";
  const std::string big(kDiagnosticLogSizeLimit, 'p');
  testing::write_file(outside + "/" + kDiagnosticLogFileName, big);
  const std::string folder = dir_ / "logs";
  fs::create_directory_symlink(outside, folder);
  {
    auto opened = open_diagnostic_log(folder, -1);
    ASSERT_TRUE(opened) << opened.error();
    (*opened)->install();
    log::info(log::kTargetLib, "in the real folder");
  }
  EXPECT_TRUE(testing::read_file(outside + "/" + kDiagnosticLogFileName) == big);
  EXPECT_FALSE(fs::is_symlink(folder));
  EXPECT_TRUE(
      testing::read_file(folder + "/" + kDiagnosticLogFileName).ends_with("[INFO] in the real folder\n"));
}

TEST_F(DiagnosticLogTest, ALinkAtTheLogFileIsReplacedAndItsTargetKept) {
  const std::string outside = dir_ / "notes.txt";
  testing::write_file(outside, "the player's own notes\n");
  const std::string folder = dir_ / "logs";
  fs::create_directories(folder);
  fs::create_symlink(outside, folder + "/" + kDiagnosticLogFileName);
  {
    auto opened = open_diagnostic_log(folder, -1);
    ASSERT_TRUE(opened) << opened.error();
    (*opened)->install();
    log::info(log::kTargetLib, "in a file of its own");
  }
  EXPECT_EQ(testing::read_file(outside), "the player's own notes\n");
  EXPECT_FALSE(fs::is_symlink(folder + "/" + kDiagnosticLogFileName));
  EXPECT_TRUE(
      testing::read_file(folder + "/" + kDiagnosticLogFileName).ends_with("[INFO] in a file of its own\n"));
}

TEST_F(DiagnosticLogTest, OpeningFailsWhenTheFolderCannotBeMade) {
  testing::write_file(dir_ / "occupied", "a file, not a folder");
  const auto opened = open_diagnostic_log(dir_ / "occupied/logs", -1);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find(dir_ / "occupied/logs"), std::string::npos) << opened.error();
}

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMPDIR", "XDG_DATA_HOME"})
      if (const char* value = std::getenv(name)) saved_[name] = value;
  }
  void TearDown() override {
    for (const char* name : {"TMPDIR", "XDG_DATA_HOME"}) {
      if (saved_.contains(name))
        ::setenv(name, saved_[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  std::string user_folder() const { return dir_ / ("velk-launcher-" + std::to_string(::getuid())); }

  testing::TempDir dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(LogFolder, IsTheLogsFolderOfTheApplicationData) {
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  const auto folder = diagnostic_log_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, dir_ / "data/ru.zorvek.launcher/logs");
}

TEST_F(LogFolder, TheTemporaryOneIsPrivateToTheUser) {
  ::setenv("TMPDIR", dir_.str().c_str(), 1);
  const auto folder = private_temporary_log_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, user_folder() + "/ru.zorvek.launcher/logs");
  struct stat info;
  ASSERT_EQ(::lstat(user_folder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(open_diagnostic_log(*folder, -1));
  EXPECT_TRUE(fs::exists(*folder + "/" + kDiagnosticLogFileName));

  // An existing folder of ours that others could enter is closed to them.
  ASSERT_EQ(::chmod(user_folder().c_str(), 0755), 0);
  ASSERT_TRUE(private_temporary_log_folder());
  ASSERT_EQ(::lstat(user_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LogFolder, TheTemporaryOneIsRefusedWhenItIsALinkOrAFile) {
  ::setenv("TMPDIR", dir_.str().c_str(), 1);
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", user_folder());
  EXPECT_FALSE(private_temporary_log_folder());
  fs::remove(user_folder());
  testing::write_file(user_folder(), "");
  EXPECT_FALSE(private_temporary_log_folder());
}

TEST_F(LogFolder, TheTemporaryOneIsRefusedWhenAnotherUserOwnsIt) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  ::setenv("TMPDIR", dir_.str().c_str(), 1);
  ASSERT_EQ(::mkdir(user_folder().c_str(), 0700), 0);
  ASSERT_EQ(::chown(user_folder().c_str(), 65534, 65534), 0);
  const auto folder = private_temporary_log_folder();
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("another user"), std::string::npos) << folder.error();
}

}  // namespace
}  // namespace velk
