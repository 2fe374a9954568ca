#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "app/launcher_notice.h"
#include "testing/temp_dir.h"

namespace velk {
namespace {

using Json = nlohmann::json;

class RecordedReply : public Reply {
 public:
  void resolve(std::string json) override { set("ok", std::move(json)); }
  void reject(std::string json) override { set("error", std::move(json)); }

  // "ok <json>" or "error <json>"; waits for task commands to answer.
  std::string wait() {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, std::chrono::seconds(30), [this] { return count_ > 0; });
    return answer_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  void set(const char* kind, std::string json) {
    std::lock_guard lock(mutex_);
    ++count_;
    answer_ = std::string(kind) + " " + json;
    thread_ = std::this_thread::get_id();
    answered_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable answered_;
  std::string answer_;
  int count_ = 0;
  std::thread::id thread_;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    app_.data_folder = [this]() -> Expected<std::string, std::string> { return dir_ / "data"; };
  }

  std::string call(const std::string& name, Json arguments = Json::object()) {
    auto reply = std::make_shared<RecordedReply>();
    if (!dispatch_command(app_, name, std::move(arguments), reply)) return "not handled";
    const std::string answer = reply->wait();
    EXPECT_EQ(reply->count(), 1) << name << " must answer exactly once";
    return answer;
  }

  testing::TempDir dir_;
  Application app_;
};

std::string rejection(const std::string& text) {
  return "error " + Json(text).dump();
}

TEST_F(DispatchTest, UnknownNamesAreNotHandled) {
  for (const char* name : {"Prepare_profile", "prepare-profile", "", "prepare_profile "}) {
    EXPECT_EQ(call(name), "not handled") << name;
  }
  EXPECT_EQ(command_not_found_text("Prepare_profile"), "Command Prepare_profile not found");
}

TEST_F(DispatchTest, ArgumentsAreReadWithTheCommandTexts) {
  struct Case {
    const char* name;
    Json arguments;
    std::string key;
    std::string detail;
  };
  const Json envelope = Json::array();  // reads no further than its type
  const Case cases[] = {
      {"store_refresh_token", Json::object(), "token",
       "command store_refresh_token missing required key token"},
      {"store_refresh_token", {{"token", 5}}, "token", "invalid type: integer `5`, expected a string"},
      {"open_external_url", {{"url", nullptr}}, "url", "invalid type: null, expected a string"},
      {"open_external_url", Json::object(), "url", "command open_external_url missing required key url"},
      {"record_diagnostic_event",
       {{"operation", "x"}, {"outcome", "ok"}},
       "code",
       "command record_diagnostic_event missing required key code"},
      {"record_diagnostic_event",
       {{"code", "VL-A"}, {"operation", "x"}, {"outcome", "ok"}, {"status", 70000}},
       "status",
       "invalid value: integer `70000`, expected u16"},
      {"record_diagnostic_event",
       {{"code", "VL-A"}, {"operation", "x"}, {"outcome", "ok"}, {"status", -1}},
       "status",
       "invalid value: integer `-1`, expected u16"},
      {"record_diagnostic_event",
       {{"code", "VL-A"}, {"operation", "x"}, {"outcome", "ok"}, {"elapsedMs", "12"}},
       "elapsedMs",
       "invalid type: string \"12\", expected u64"},
      {"prepare_profile", Json::object(), "envelope",
       "command prepare_profile missing required key envelope"},
      {"launch_minecraft",
       {{"envelope", nullptr}},
       "envelope",
       "invalid type: null, expected struct SignedManifest"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.name, c.arguments),
              rejection("invalid args `" + c.key + "` for command `" + c.name + "`: " + c.detail))
        << c.name;
  }
}

TEST_F(DispatchTest, OptionalNullsAreAccepted) {
  EXPECT_EQ(call("record_diagnostic_event",
                 {{"code", "VL-API-101"}, {"operation", "x"}, {"outcome", "ok"}, {"elapsedMs", nullptr}}),
            "ok null");
}

TEST_F(DispatchTest, BodyFailuresAnswerTheDisplayText) {
  EXPECT_EQ(call("record_diagnostic_event", {{"code", "vl-API-101"}, {"operation", "x"}, {"outcome", "ok"}}),
            rejection("Некорректный манифест: Некорректное событие диагностики"));
  EXPECT_EQ(call("store_refresh_token", {{"token", std::string(39, 't')}}),
            rejection("Безопасное хранилище операционной системы недоступно: Некорректный токен"));
  EXPECT_EQ(call("open_external_url", {{"url", "http://zorvek.example/"}}),
            rejection("Некорректный манифест: Разрешены только ссылки HTTPS"));
}

TEST_F(DispatchTest, TaskCommandsAnswerFromAnotherThread) {
  auto reply = std::make_shared<RecordedReply>();
  ASSERT_TRUE(dispatch_command(app_, "prepare_profile", Json::object(), reply));
  ASSERT_EQ(reply->wait(), rejection("invalid args `envelope` for command `prepare_profile`: command "
                                     "prepare_profile missing required key envelope"));
  ASSERT_EQ(reply->count(), 1);
  EXPECT_NE(reply->thread(), std::thread::id()) << "no thread answered";
  EXPECT_NE(reply->thread(), std::this_thread::get_id())
      << "argument errors of tasks are answered from the task";

  auto quick = std::make_shared<RecordedReply>();
  ASSERT_TRUE(dispatch_command(app_, "recent_game_logs", Json::object(), quick));
  EXPECT_EQ(quick->count(), 1) << "answered before dispatch returns";
  EXPECT_EQ(quick->thread(), std::this_thread::get_id());
}

TEST_F(DispatchTest, RecentGameLogsAnswersTheBufferOldestFirst) {
  EXPECT_EQ(call("recent_game_logs"), "ok []");
  for (int i = 0; i < 2001; ++i) app_.game_logs.push({"stdout", std::to_string(i)});
  const Json lines = Json::parse(call("recent_game_logs").substr(3));
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front(), (Json{{"stream", "stdout"}, {"line", "1"}}));
  EXPECT_EQ(lines.back()["line"], "2000");
}

TEST_F(DispatchTest, BootstrapCreatesTheFoldersInOrder) {
  EXPECT_EQ(call("bootstrap_launcher"), "ok null");
  for (const char* name : {"profiles", "cache", "runtimes", "logs"})
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / ("data/" + std::string(name)))) << name;
  EXPECT_EQ(call("bootstrap_launcher"), "ok null") << "existing folders count as success";

  testing::TempDir other;
  app_.data_folder = [&other]() -> Expected<std::string, std::string> { return other.str(); };
  testing::write_file(other / "profiles", "a file");
  const std::string answer = call("bootstrap_launcher");
  EXPECT_EQ(answer.rfind("error \"Ошибка файловой системы: ", 0), 0u) << answer;
  EXPECT_FALSE(std::filesystem::exists(other / "cache")) << "the remaining folders are not attempted";

  app_.data_folder = []() -> Expected<std::string, std::string> {
    return unexpected(std::string("unknown path"));
  };
  EXPECT_EQ(call("bootstrap_launcher"), rejection("Ошибка файловой системы: unknown path"));
}

TEST_F(DispatchTest, FullRepairStoresTheMarker) {
  EXPECT_EQ(call("request_full_repair"), "ok null");
  EXPECT_EQ(testing::read_file(dir_ / "data/full-repair-requested"), "1");
}

// Each press the page begins holds the launcher's play activity until the page ends it, or
// until a page loaded anew bootstraps; once an update is leaving, presses are refused.
TEST_F(DispatchTest, PlayFlowsHoldTheLauncherUntilTheyEnd) {
  const PlayActivity& activity = *app_.play_activity;
  EXPECT_EQ(call("end_play_flow"), "ok null") << "an end without a begin does nothing";
  EXPECT_EQ(activity.count(), 0);
  EXPECT_EQ(call("begin_play_flow"), "ok null");
  EXPECT_EQ(call("begin_play_flow"), "ok null");
  EXPECT_EQ(activity.count(), 2);
  EXPECT_EQ(call("end_play_flow"), "ok null");
  EXPECT_EQ(activity.count(), 1);
  EXPECT_EQ(call("bootstrap_launcher"), "ok null");
  EXPECT_EQ(activity.count(), 0) << "a page that loads anew has no press of its own";
  EXPECT_EQ(call("end_play_flow"), "ok null");
  EXPECT_EQ(activity.count(), 0);

  ASSERT_TRUE(app_.play_activity->close_when_idle({}));
  const std::string leaving = rejection(
      "Ошибка безопасного обновления лаунчера: лаунчер перезапускается, чтобы установить обновление; "
      "запустите игру после перезапуска");
  for (const char* name : {"begin_play_flow", "prepare_profile", "launch_minecraft"})
    EXPECT_EQ(call(name), leaving) << name;
  EXPECT_EQ(activity.count(), 0);
}

// A press that ends telling the player something keeps that text for an update leaving right after
// it; a press begun since forgets it. The launcher that starts next takes the notice once.
TEST_F(DispatchTest, APressEndsWithWhatThePlayerWasToldAndTheNextLauncherTakesItOnce) {
  EXPECT_EQ(call("begin_play_flow"), "ok null");
  EXPECT_EQ(call("end_play_flow", {{"notice", "Запуск Minecraft отменён."}}), "ok null");
  EXPECT_EQ(app_.page_play_flows.notice(), std::optional<std::string>("Запуск Minecraft отменён."));
  EXPECT_EQ(call("begin_play_flow"), "ok null");
  EXPECT_EQ(app_.page_play_flows.notice(), std::nullopt);
  EXPECT_EQ(call("end_play_flow", {{"notice", 7}}), "ok null");
  EXPECT_EQ(app_.page_play_flows.notice(), std::nullopt) << "only a text is a notice";

  EXPECT_EQ(call("take_launcher_notice"), "ok null");
  std::filesystem::create_directories(dir_ / "data");
  ASSERT_TRUE(write_launcher_notice(dir_ / "data", "Minecraft завершился с кодом 1. Проверьте логи игры."));
  EXPECT_EQ(call("take_launcher_notice"),
            "ok " + Json("Minecraft завершился с кодом 1. Проверьте логи игры.").dump());
  EXPECT_EQ(call("take_launcher_notice"), "ok null");
}

// A token rotation in flight holds the launcher as a press does, so that an update never ends it
// between the server's rotation and the storing of the new token; once an update is leaving, no
// rotation begins, and the stored token stays unspent for the new launcher.
TEST_F(DispatchTest, TokenRotationsHoldTheLauncherUntilTheyEnd) {
  const PlayActivity& activity = *app_.play_activity;
  EXPECT_EQ(call("begin_token_rotation"), "ok null");
  EXPECT_EQ(call("begin_play_flow"), "ok null");
  EXPECT_EQ(activity.count(), 2);
  EXPECT_EQ(call("end_play_flow"), "ok null");
  EXPECT_EQ(activity.count(), 1) << "the press has ended, the rotation still holds";
  EXPECT_EQ(call("end_token_rotation"), "ok null");
  EXPECT_EQ(activity.count(), 0);
  EXPECT_EQ(call("end_token_rotation"), "ok null") << "an end without a begin does nothing";
  EXPECT_EQ(activity.count(), 0);

  ASSERT_TRUE(app_.play_activity->close_when_idle({}));
  EXPECT_EQ(call("begin_token_rotation"),
            rejection("Ошибка безопасного обновления лаунчера: лаунчер перезапускается, чтобы установить "
                      "обновление; запустите игру после перезапуска"));
  EXPECT_EQ(activity.count(), 0);
}

// A token rotation is not a press: one that begins after a press ended (while the game-log
// window still holds the launcher, say) leaves that press's notice for the waiting update.
TEST_F(DispatchTest, ATokenRotationKeepsTheNoticeOfThePressBeforeIt) {
  EXPECT_EQ(call("begin_play_flow"), "ok null");
  EXPECT_EQ(call("end_play_flow", {{"notice", "Minecraft завершился с кодом 1. Проверьте логи игры."}}),
            "ok null");
  EXPECT_EQ(call("begin_token_rotation"), "ok null");
  EXPECT_EQ(call("end_token_rotation"), "ok null");
  EXPECT_EQ(app_.page_play_flows.notice(),
            std::optional<std::string>("Minecraft завершился с кодом 1. Проверьте логи игры."));
}

// A notice longer than a notice can be is cut where a character ends, and a file that is not
// whole UTF-8 text (left by anything but the launcher) is still answered, never thrown on.
TEST_F(DispatchTest, ANoticeThatIsNotWholeTextIsStillAnswered) {
  std::filesystem::create_directories(dir_ / "data");
  std::string long_notice = "a";
  for (int i = 0; i < 20000; ++i) long_notice += "ы";
  ASSERT_TRUE(write_launcher_notice(dir_ / "data", long_notice));
  const std::string taken = call("take_launcher_notice");
  ASSERT_EQ(taken.substr(0, 3), "ok ");
  const std::string text = Json::parse(taken.substr(3)).get<std::string>();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(long_notice.compare(0, text.size(), text), 0) << "a whole prefix of the notice";

  testing::write_file(dir_.path() / "data" / kLauncherNoticeFile, std::string("ok \xff\xfe end"));
  const std::string odd = call("take_launcher_notice");
  ASSERT_EQ(odd.substr(0, 3), "ok ");
  EXPECT_NE(Json::parse(odd.substr(3)).get<std::string>().find("end"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / kLauncherNoticeFile)) << "taken once";
}

}  // namespace
}  // namespace velk
