#include "shell/bridge_messages.h"

#include <gtest/gtest.h>

namespace velk::shell {
namespace {

using Json = nlohmann::json;

TEST(BridgeCall, ReadsCommandArgumentsAndId) {
  auto call = parse_bridge_call(R"(7 {"command":"prepare_profile","args":{"bandwidthLimitKbps":0}})");
  ASSERT_TRUE(call) << call.error().reason;
  EXPECT_EQ(call->command, "prepare_profile");
  EXPECT_EQ(call->args, Json({{"bandwidthLimitKbps", 0}}));
  EXPECT_EQ(call->id, 7u);

  for (const char* no_args : {R"(1 {"command":"x"})", R"(1 {"command":"x","args":null})"}) {
    auto bare = parse_bridge_call(no_args);
    ASSERT_TRUE(bare) << no_args;
    EXPECT_EQ(bare->args, Json::object()) << no_args;
  }
  auto largest = parse_bridge_call(R"(18446744073709551615 {"command":"x"})");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->id, UINT64_MAX);
}

TEST(BridgeCall, ACallThatCannotBeReadIsAnsweredWhenItsIdCanBe) {
  struct Case {
    const char* text;
    std::string rejection;
  };
  // JSON.stringify writes a lone surrogate as "\ud800", which the JSON reader refuses.
  const Case cases[] = {
      {R"(3 {"command":"store_refresh_token","args":{"token":"\ud800"}})",
       "the call could not be read: its text is not valid JSON"},
      {R"(3 {"command":"open_external_url","args":{"url":"https://a/\udfff"}})",
       "the call could not be read: its text is not valid JSON"},
      {R"(3 {"command":"recent_game_logs","args":[]})",
       "the call to `recent_game_logs` could not be read: its arguments are not an object"},
      {R"(3 {"command":"x","args":"a"})",
       "the call to `x` could not be read: its arguments are not an object"},
      {"3 not json", "the call could not be read: its text is not valid JSON"},
      {"3 ", "the call could not be read: its text is not valid JSON"},
      {R"(3 [1])", "the call could not be read: it is not a JSON object"},
      {R"(3 {"args":{}})", "the call could not be read: it names no command"},
      {R"(3 {"command":""})", "the call could not be read: it names no command"},
      {R"(3 {"command":5})", "the call could not be read: it names no command"},
  };
  for (const Case& c : cases) {
    auto call = parse_bridge_call(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error().id, 3u) << c.text;
    EXPECT_EQ(unreadable_call_text(call.error()), c.rejection) << c.text;
  }
}

TEST(BridgeCall, ACallWithoutAReadableIdCannotBeAnswered) {
  for (const char* text : {"", "{}", R"({"command":"x","id":1})", "-1 {}", "+1 {}", "1.5 {}", "01 {}",
                           "0x1 {}", "18446744073709551616 {}", "7", "7{}", " 7 {}"}) {
    auto call = parse_bridge_call(text);
    ASSERT_FALSE(call) << text;
    EXPECT_EQ(call.error().id, std::nullopt) << text;
  }
}

TEST(BridgeCall, OnlyAMessageThatBeginsWithTheKeyIsTheWindowsOwn) {
  const std::string key = "8c7e5f0a-2b1d-4e3f-9a6b-0c1d2e3f4a5b";
  EXPECT_EQ(strip_bridge_key(key + R"( 1 {"command":"x"})", key), R"(1 {"command":"x"})");
  EXPECT_EQ(strip_bridge_key(key + " ", key), "");  // its own, if unreadable
  for (const std::string& other : {std::string(R"(1 {"command":"x"})"), key, key + "1 {}",
                                   "x" + key + " 1 {}", key.substr(1) + " 1 {}", std::string()}) {
    EXPECT_EQ(strip_bridge_key(other, key), std::nullopt) << other;
  }
  EXPECT_EQ(strip_bridge_key(R"( 1 {"command":"x"})", ""), std::nullopt);
}

TEST(BridgeMessages, AnswersCarryTheValueAsJson) {
  EXPECT_EQ(Json::parse(answer_message(3, true, R"({"profileDir":"/p"})")),
            Json({{"kind", "answer"}, {"id", 3}, {"ok", true}, {"value", {{"profileDir", "/p"}}}}));
  EXPECT_EQ(Json::parse(answer_message(4, false, R"("Command x not found")")),
            Json({{"kind", "answer"}, {"id", 4}, {"ok", false}, {"value", "Command x not found"}}));
  const Json broken = Json::parse(answer_message(5, true, "{oops"));
  EXPECT_EQ(broken["ok"], false);
  EXPECT_TRUE(broken["value"].is_string());
}

TEST(BridgeMessages, ScriptLookingTextStaysData) {
  // Text that would break out of a script literal is only a JSON string here.
  const std::string line = "\"); alert(1); (\"\u2028</script>";
  const Json event = Json::parse(event_message("minecraft-log", {{"stream", "stdout"}, {"line", line}}));
  EXPECT_EQ(event["kind"], "event");
  EXPECT_EQ(event["event"], "minecraft-log");
  EXPECT_EQ(event["payload"]["line"], line);
}

TEST(BridgeMessages, EventPayloadKeepsItsMemberOrder) {
  EXPECT_EQ(event_message("minecraft-log", EventPayload{{"stream", "stdout"}, {"line", "x"}}),
            R"({"kind":"event","event":"minecraft-log","payload":{"stream":"stdout","line":"x"}})");
}

TEST(BridgeScript, NamesTheWindowAndPlatformAndCarriesTheKey) {
  const std::string script = bridge_script("game-logs", "the-key");
  EXPECT_NE(script.find(R"("label":"game-logs")"), std::string::npos);
  EXPECT_NE(script.find(R"("key":"the-key")"), std::string::npos);
  EXPECT_NE(script.find(R"("os":"linux")"), std::string::npos);
  EXPECT_NE(script.find("__VELK_IPC__"), std::string::npos);
  EXPECT_NE(std::string(kDeliverFunctionBody).find("__VELK_IPC__"), std::string::npos);
}

}  // namespace
}  // namespace velk::shell
