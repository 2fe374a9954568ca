#include "shell/game_log_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velk::shell {
namespace {

// A shell without windows on screen: records what it is asked and runs posted work on the
// thread that calls run_posted(), which stands for the event loop.
class FakeShell : public Shell {
 public:
  std::vector<std::string> calls;
  bool fail_show = false;

  ShellStatus create_window(const WindowConfig& config) override {
    check_loop_thread();
    calls.push_back("create " + config.label + " " + config.title);
    if (open_.count(config.label))
      return unexpected("a window labelled `" + config.label + "` already exists");
    open_.insert(config.label);
    return {};
  }
  bool has_window(std::string_view label) override {
    check_loop_thread();
    return open_.count(std::string(label)) != 0;
  }
  ShellStatus show_window(std::string_view label) override {
    check_loop_thread();
    calls.push_back("show " + std::string(label));
    if (fail_show) return unexpected(std::string("the window cannot be shown"));
    return {};
  }
  ShellStatus focus_window(std::string_view label) override {
    check_loop_thread();
    calls.push_back("focus " + std::string(label));
    return {};
  }
  ShellStatus close_window(std::string_view label) override {
    open_.erase(std::string(label));
    return {};
  }
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    changed_.notify_all();
  }
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  int run(const std::function<ShellStatus()>&) override { return 0; }
  void exit(int) override {}
  void emit(std::string_view, const EventPayload&) override {}

  // Runs one posted job, waiting for it to arrive.
  void run_one_posted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !posted_.empty(); });
    auto work = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    work();
  }

 private:
  void check_loop_thread() { EXPECT_TRUE(on_loop_thread()) << "window work off the event-loop thread"; }

  std::set<std::string> open_;
  std::thread::id loop_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
};

TEST(GameLogWindow, CreatesOnceThenShowsAndFocuses) {
  FakeShell shell;
  ASSERT_TRUE(open_game_log_window(shell));
  ASSERT_TRUE(open_game_log_window(shell));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"create game-logs VELK Launcher — логи игры",
                                                   "show game-logs", "focus game-logs"}));
}

TEST(GameLogWindow, AfterClosingTheNextCallCreatesItAgain) {
  FakeShell shell;
  ASSERT_TRUE(open_game_log_window(shell));
  ASSERT_TRUE(shell.close_window("game-logs"));
  ASSERT_TRUE(open_game_log_window(shell));
  EXPECT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(shell.calls[1], "create game-logs VELK Launcher — логи игры");
}

TEST(GameLogWindow, AFailedShowIsMinecraftAndSkipsTheFocus) {
  FakeShell shell;
  ASSERT_TRUE(open_game_log_window(shell));
  shell.fail_show = true;
  const Status status = open_game_log_window(shell);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::Minecraft);
  EXPECT_EQ(status.error().detail, "the window cannot be shown");
  EXPECT_EQ(shell.calls.back(), "show game-logs");
}

TEST(GameLogWindow, FromAnotherThreadTheWorkRunsOnTheEventLoop) {
  FakeShell shell;
  Status from_worker = unexpected(LauncherError::minecraft("not answered"));
  std::thread worker([&] { from_worker = open_game_log_window(shell); });
  shell.run_one_posted();
  worker.join();
  EXPECT_TRUE(from_worker);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"create game-logs VELK Launcher — логи игры"}));
}

}  // namespace
}  // namespace velk::shell
