#include "shell/bridge_messages.h"

#include <gtest/gtest.h>

namespace velk::shell {
namespace {

using Json = nlohmann::json;

TEST(BridgeCall, ReadsCommandArgumentsAndId) {
  auto call = parse_bridge_call(R"({"command":"prepare_profile","args":{"bandwidthLimitKbps":0},"id":7})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "prepare_profile");
  EXPECT_EQ(call->args, Json({{"bandwidthLimitKbps", 0}}));
  EXPECT_EQ(call->id, 7u);

  for (const char* no_args : {R"({"command":"x","id":1})", R"({"command":"x","id":1,"args":null})"}) {
    auto bare = parse_bridge_call(no_args);
    ASSERT_TRUE(bare) << no_args;
    EXPECT_EQ(bare->args, Json::object()) << no_args;
  }
}

TEST(BridgeCall, RefusesMalformedCalls) {
  for (const char* text : {"", "not json", "[]", R"("text")", R"({"id":1})", R"({"command":"","id":1})",
                           R"({"command":5,"id":1})", R"({"command":"x"})", R"({"command":"x","id":-1})",
                           R"({"command":"x","id":1.5})", R"({"command":"x","id":"1"})",
                           R"({"command":"x","id":1,"args":[1]})", R"({"command":"x","id":1,"args":"a"})"})
    EXPECT_FALSE(parse_bridge_call(text)) << text;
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

TEST(BridgeScript, NamesTheWindowAndPlatform) {
  const std::string script = bridge_script("game-logs");
  EXPECT_NE(script.find(R"("label":"game-logs")"), std::string::npos);
  EXPECT_NE(script.find(R"("os":"linux")"), std::string::npos);
  EXPECT_NE(script.find("__VELK_IPC__"), std::string::npos);
  EXPECT_NE(std::string(kDeliverFunctionBody).find("__VELK_IPC__"), std::string::npos);
}

}  // namespace
}  // namespace velk::shell
