#include "minecraft/launch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

const std::string kBadText = "Некорректные дополнительные JVM-аргументы";
const std::string kTooMany = "Слишком много дополнительных JVM-аргументов";
const std::string kUnsafe = "Небезопасный JVM-аргумент: ";
const std::string kBadWindow = "Некорректный размер окна игры";
const std::string kBadMemory = "Выбранный объём памяти вне границ профиля";

// "ok" and the arguments joined by '|', or the Minecraft error's detail.
std::string outcome(const Result<std::vector<std::string>>& result) {
  if (!result) {
    EXPECT_EQ(result.error().kind, ErrorKind::Minecraft);
    return result.error().detail;
  }
  std::string text = "ok";
  for (size_t i = 0; i < result->size(); ++i) text += (i == 0 ? " " : "|") + (*result)[i];
  return text;
}

std::string repeat(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(ValidateExtraJvmArguments, AcceptsOnlyTheAllowedForms) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string d256 = "-D" + std::string(254, 'a');
  const Case cases[] = {
      // Splitting.
      {"", "ok"},
      {" \t  \t ", "ok"},
      {"  -XX:+UseG1GC \t -Xss2m  ", "ok -XX:+UseG1GC|-Xss2m"},
      {"-Da=1\xC2\xA0-Db=2\xE3\x80\x80-Dc=3", "ok -Da=1|-Db=2|-Dc=3"},        // U+00A0, U+3000
      {"-Da\xE2\x80\x83-Db\xC2\x85-Dc\v-Dd\f-De", "ok -Da|-Db|-Dc|-Dd|-De"},  // U+2003, U+0085, VT, FF
      {"-Da\xE2\x80\x8B-Db", "ok -Da\xE2\x80\x8B-Db"},                        // U+200B is not white space
      // Forbidden characters: no quoting, no line breaks.
      {std::string("-Da\0b", 5), kBadText},
      {"-Da\n-Db", kBadText},
      {"-Da\r-Db", kBadText},
      {"-Dname=\"a b\"", kBadText},
      {"-Dname='a'", kBadText},
      // Switches.
      {"-XX:+UseG1GC -XX:-AlwaysPreTouch -XX:+UseZGC -XX:+DisableExplicitGC",
       "ok -XX:+UseG1GC|-XX:-AlwaysPreTouch|"
       "-XX:+UseZGC|-XX:+DisableExplicitGC"},
      {"-XX:+UseStringDeduplication -XX:+ParallelRefProcEnabled -XX:-PerfDisableSharedMem",
       "ok -XX:+UseStringDeduplication|-XX:+ParallelRefProcEnabled|-XX:-PerfDisableSharedMem"},
      {"-xx:+UseG1GC", kUnsafe + "-xx:+UseG1GC"},
      {"-XX:+useg1gc", kUnsafe + "-XX:+useg1gc"},
      {"-XX:+UseG1GC=1", kUnsafe + "-XX:+UseG1GC=1"},
      {"-XX:UseG1GC", kUnsafe + "-XX:UseG1GC"},
      {"-XX:+UnlockDiagnosticVMOptions", kUnsafe + "-XX:+UnlockDiagnosticVMOptions"},
      // Keys with numeric values; unit letters are trimmed from the end.
      {"-XX:G1HeapRegionSize=16M -XX:MaxGCPauseMillis=200 -XX:SurvivorRatio=8k",
       "ok -XX:G1HeapRegionSize=16M|-XX:MaxGCPauseMillis=200|-XX:SurvivorRatio=8k"},
      {"-XX:ParallelGCThreads=4 -XX:ConcGCThreads=2 -XX:G1ReservePercent=20 -XX:G1HeapWastePercent=5",
       "ok -XX:ParallelGCThreads=4|-XX:ConcGCThreads=2|-XX:G1ReservePercent=20|-XX:G1HeapWastePercent=5"},
      {"-XX:G1MixedGCCountTarget=4 -XX:InitiatingHeapOccupancyPercent=15 "
       "-XX:G1MixedGCLiveThresholdPercent=90",
       "ok "
       "-XX:G1MixedGCCountTarget=4|-XX:InitiatingHeapOccupancyPercent=15|-XX:G1MixedGCLiveThresholdPercent="
       "90"},
      {"-XX:G1RSetUpdatingPauseTimePercent=5 -XX:MaxTenuringThreshold=1",
       "ok -XX:G1RSetUpdatingPauseTimePercent=5|-XX:MaxTenuringThreshold=1"},
      {"-XX:MaxGCPauseMillis=kMg", "ok -XX:MaxGCPauseMillis=kMg"},  // only unit letters
      {"-XX:MaxGCPauseMillis=200ms", kUnsafe + "-XX:MaxGCPauseMillis=200ms"},
      {"-XX:MaxGCPauseMillis=", kUnsafe + "-XX:MaxGCPauseMillis="},
      {"-XX:MaxGCPauseMillis=1=2", kUnsafe + "-XX:MaxGCPauseMillis=1=2"},
      {"-XX:maxgcpausemillis=200", kUnsafe + "-XX:maxgcpausemillis=200"},
      {"-XX:OnOutOfMemoryError=calc", kUnsafe + "-XX:OnOutOfMemoryError=calc"},
      // Thread stack sizes: k or m, not g.
      {"-Xss2m -Xss512K -Xss1024", "ok -Xss2m|-Xss512K|-Xss1024"},
      {"-Xss", kUnsafe + "-Xss"},
      {"-Xss1g", kUnsafe + "-Xss1g"},
      {"-xss2m", kUnsafe + "-xss2m"},
      {"-Xss2x", kUnsafe + "-Xss2x"},
      // System properties, minus the denied ones (ASCII case ignored).
      {"-Dfile.encoding=UTF-8 -dfoo", "ok -Dfile.encoding=UTF-8|-dfoo"},
      {"-Djava.library.path=C:\\x", kUnsafe + "-Djava.library.path=C:\\x"},
      {"-DJAVA.LIBRARY.PATH=x", kUnsafe + "-DJAVA.LIBRARY.PATH=x"},
      {"-Djava.system.class.loader=a.B", kUnsafe + "-Djava.system.class.loader=a.B"},
      {"-Djdk.attach.allowAttachSelf=true", kUnsafe + "-Djdk.attach.allowAttachSelf=true"},
      {"-Dsun.boot.class.path=x", kUnsafe + "-Dsun.boot.class.path=x"},
      {"-Duser.dir=/tmp", kUnsafe + "-Duser.dir=/tmp"},
      {"-Dminecraft.api.auth.host=https://x", kUnsafe + "-Dminecraft.api.auth.host=https://x"},
      {"-Dvelk_token=x", kUnsafe + "-Dvelk_token=x"},
      {"-DVELK_TOKEN=x", kUnsafe + "-DVELK_TOKEN=x"},
      {"-Dcom.sun.management.jmxremote", kUnsafe + "-Dcom.sun.management.jmxremote"},
      {"-Djava.rmi.server.hostname=x", kUnsafe + "-Djava.rmi.server.hostname=x"},
      {"-Dminecraft.apiary=1", "ok -Dminecraft.apiary=1"},  // the prefix ends with its dot
      // Everything else.
      {"-Xmx4G", kUnsafe + "-Xmx4G"},
      {"-Xms1G", kUnsafe + "-Xms1G"},
      {"-javaagent:a.jar", kUnsafe + "-javaagent:a.jar"},
      {"-agentlib:jdwp=transport=dt_socket", kUnsafe + "-agentlib:jdwp=transport=dt_socket"},
      {"-cp x.jar", kUnsafe + "-cp"},
      {"--module-path x", kUnsafe + "--module-path"},
      {"@args.txt", kUnsafe + "@args.txt"},
      {"-verbose", kUnsafe + "-verbose"},
      // Lengths in bytes.
      {d256, "ok " + d256},
      {d256 + "a", kUnsafe + d256 + "a"},
      {"-D\xD0\xAF" + std::string(252, 'a'), "ok -D\xD0\xAF" + std::string(252, 'a')},  // 256 bytes
      {"-D\xD0\xAF" + std::string(253, 'a'), kUnsafe + "-D\xD0\xAF" + std::string(253, 'a')},
      {std::string(2036, ' ') + "-XX:+UseG1GC", "ok -XX:+UseG1GC"},  // 2048 bytes are measured
      {std::string(2037, ' ') + "-XX:+UseG1GC", kBadText},
      {repeat("-Xmx4G ", 293), kBadText},  // 2051 bytes: the length is tested first
      // Counts.
      {repeat("-Da ", 32), "ok " + repeat("-Da|", 31) + "-Da"},
      {repeat("-Da ", 33), kTooMany},
      {repeat("-Xmx4G ", 33), kTooMany},
      // Only the first bad argument is reported.
      {"-Dok -Xmx4G -javaagent:a.jar", kUnsafe + "-Xmx4G"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(validate_extra_jvm_arguments(c.text)), c.expected) << c.text;
}

TEST(TrimMemoryUnitSuffix, RemovesEveryTrailingUnitLetter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"16M", "16"}, {"8kKmMgG", "8"}, {"kmg", ""}, {"", ""}, {"m1", "m1"}, {"1x", "1x"}, {"1T", "1T"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_memory_unit_suffix(text), trimmed) << text;
}

TEST(CheckLaunchOptions, BoundsMemoryAndWindowSizeBeforeTheJvmArguments) {
  const Memory bounds{1024, 4096, 8192};
  struct Case {
    uint32_t memory;
    std::optional<uint32_t> width, height;
    std::string jvm;
    std::string expected;
  };
  const Case cases[] = {
      {1024, {}, {}, "", "ok"},
      {8192, {}, {}, "-Xss2m", "ok -Xss2m"},
      {1023, {}, {}, "", kBadMemory},
      {8193, {}, {}, "", kBadMemory},
      {0, {}, {}, "", kBadMemory},
      {4096, 640, 480, "", "ok"},
      {4096, 7680, 4320, "", "ok"},
      {4096, 639, 480, "", kBadWindow},
      {4096, 7681, 480, "", kBadWindow},
      {4096, 640, 479, "", kBadWindow},
      {4096, 640, 4321, "", kBadWindow},
      {4096, 0, 0, "", kBadWindow},
      {4096, 1280, {}, "", kBadWindow},
      {4096, {}, 720, "", kBadWindow},
      // The first failing check decides.
      {8193, 1, {}, "-Xmx4G", kBadMemory},
      {4096, 1280, {}, "-Xmx4G", kBadWindow},
      {4096, 1280, 720, "-Xmx4G", kUnsafe + "-Xmx4G"},
  };
  for (const Case& c : cases) {
    const LaunchOptions options{c.memory, c.width, c.height, c.jvm};
    EXPECT_EQ(outcome(check_launch_options(options, bounds)), c.expected)
        << c.memory << " " << c.width.value_or(0) << "x" << c.height.value_or(0) << " " << c.jvm;
  }
  EXPECT_EQ(outcome(check_launch_options({4096, {}, {}, ""}, Memory{4096, 4096, 4096})), "ok");
}

TEST(CheckLaunchOptions, FailuresShowTheMinecraftPrefix) {
  auto result = check_launch_options({2048, 1280, {}, ""}, Memory{1024, 2048, 4096});
  ASSERT_FALSE(result);
  EXPECT_EQ(display_text(result.error()), "Не удалось подготовить Minecraft: Некорректный размер окна игры");
}

}  // namespace
}  // namespace velk
