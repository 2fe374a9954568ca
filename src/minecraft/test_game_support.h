// Test support: the test game (testdata/testgame/TestGame.java) compiled for a real JVM.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "minecraft/install_test_support.h"
#include "testing/temp_dir.h"

namespace velk::testing {

// The folder holding TestGame.class, compiled once per test program; "" when javac fails.
inline const std::string& test_game_classes() {
  static TempDir dir;  // removed when the program ends
  static const std::string compiled = [] {
    const auto run = run_process(
        dir.path() / "javac-run", test_jdk_tool("javac"),
        {"-d", dir.str() + "/classes", std::string(VELK_MINECRAFT_TEST_SOURCES) + "/testgame/TestGame.java"});
    if (run.exit_code != 0) {
      ADD_FAILURE() << "javac failed: " << run.err;
      return std::string();
    }
    return dir / "classes";
  }();
  return compiled;
}

}  // namespace velk::testing
