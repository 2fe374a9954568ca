#include "minecraft/game_log_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace velk {
namespace {

TEST(GameLogStateTest, KeepsTheLastTwoThousandLinesOldestFirst) {
  GameLogState state;
  EXPECT_EQ(state.snapshot_json(), "[]");
  for (int i = 0; i < 2001; ++i) state.push({i % 2 ? "stderr" : "stdout", "line " + std::to_string(i)});
  const auto lines = state.snapshot();
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front().line, "line 1");
  EXPECT_EQ(lines.back().line, "line 2000");
  // Wrapped around several times, still in order.
  for (int i = 2001; i < 7777; ++i) state.push({"stdout", "line " + std::to_string(i)});
  const auto wrapped = state.snapshot();
  for (size_t i = 0; i < wrapped.size(); ++i) ASSERT_EQ(wrapped[i].line, "line " + std::to_string(5777 + i));
}

TEST(GameLogStateTest, CompactJsonInMemberOrder) {
  GameLogState state;
  state.push({"stdout", "a \"quoted\" <b>line</b>"});
  state.push({"stderr", "tab\there"});
  EXPECT_EQ(
      state.snapshot_json(),
      R"([{"stream":"stdout","line":"a \"quoted\" <b>line</b>"},{"stream":"stderr","line":"tab\there"}])");
}

TEST(GameLogStateTest, ClearEmptiesAndAnUnusableLockDropsEverything) {
  GameLogState state;
  state.push({"stdout", "a"});
  state.clear();
  EXPECT_TRUE(state.snapshot().empty());
  state.push({"stdout", "b"});
  state.poison_for_test();
  state.push({"stdout", "c"});
  state.clear();
  EXPECT_EQ(state.snapshot_json(), "[]");
}

TEST(GameLogStateTest, SnapshotsDuringAppendsAreConsistent) {
  GameLogState state;
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) state.push({"stdout", std::to_string(i)});
  });
  for (int round = 0; round < 200; ++round) {
    const auto lines = state.snapshot();
    for (size_t i = 1; i < lines.size(); ++i)
      ASSERT_EQ(std::stoi(lines[i].line), std::stoi(lines[i - 1].line) + 1)
          << "a snapshot must be contiguous";
  }
  writer.join();
}

}  // namespace
}  // namespace velk
