#include "minecraft/launch_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "minecraft/metadata_reader.h"
#include "minecraft/rules.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace velk {
namespace {

using Args = std::vector<std::string>;

std::vector<nlohmann::json> templates(const char* json_list) {
  return nlohmann::json::parse(json_list).get<std::vector<nlohmann::json>>();
}

// A small launch whose every value is distinct, so a value in the wrong place shows.
struct TestLaunch {
  ProfileManifest manifest;
  VersionMetadata metadata;
  ResolvedLoader loader;
  GameDirectories directories;
  LaunchArgumentsInput input;

  TestLaunch() {
    manifest.minecraftVersion = "1.21.1";
    manifest.memory.minimumMb = 2048;
    manifest.server = {"play.example.test", 25565, false};
    metadata.type = "release";
    metadata.assetIndex.id = "17";
    loader.mainClass = "net.example.Main";
    directories.root = "/p/minecraft";
    directories.libraries = "/p/minecraft/libraries";
    directories.assets = "/p/minecraft/assets";
    directories.versions = "/p/minecraft/versions";
    directories.natives = "/p/minecraft/natives/3.0.0";
    input.profileDirectory = "/p";
    input.classpath = {"/p/minecraft/versions/1.21.1/1.21.1.jar", "/p/minecraft/libraries/a.jar"};
    input.session = {"Player_1", "01234567-89ab-cdef-0123-456789abcdef", "token-123",
                     "https://api.example.test"};
    input.choices.memoryMb = 4096;
  }

  Args build() {
    input.manifest = &manifest;
    input.metadata = &metadata;
    input.loader = &loader;
    input.directories = &directories;
    return build_launch_arguments(input);
  }

  PlaceholderTable table() {
    input.manifest = &manifest;
    input.metadata = &metadata;
    input.loader = &loader;
    input.directories = &directories;
    return build_placeholder_table(input);
  }
};

// The arguments that follow `flag`, or none when it is missing or last.
std::optional<std::string> after(const Args& args, const std::string& flag) {
  const auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

TEST(LaunchArguments, EveryPartInItsPlace) {
  TestLaunch launch;
  launch.manifest.jvmArguments = {"-Dmanifest=${classpath}", "-XX:+UseG1GC"};
  launch.manifest.gameArguments = {"--server-flag", "${auth_player_name}"};
  launch.input.choices.extraJvmArguments = {"-Dplayer=1"};
  launch.metadata.arguments.jvm = templates(R"(["-Djava.library.path=${natives_directory}"])");
  launch.metadata.arguments.game = templates(R"(["--username", "${auth_player_name}"])");
  launch.loader.jvmArguments = templates(R"(["-DlibraryDirectory=${library_directory}"])");
  launch.loader.gameArguments = templates(R"(["--launchTarget", "client"])");

  const Args expected = {
      "-Xms2048M",
      "-Xmx4096M",
      "-XX:+DisableAttachMechanism",
      "-Dminecraft.api.session.host=https://api.example.test",
      "-Dminecraft.api.services.host=https://api.example.test",
      "-Dminecraft.api.profiles.host=https://api.example.test",
      "-Dmanifest=${classpath}",  // the manifest's arguments are no templates
      "-XX:+UseG1GC",
      "-Dplayer=1",
      "-Djava.library.path=/p/minecraft/natives/3.0.0",
      "-DlibraryDirectory=/p/minecraft/libraries",
      "-cp",
      "/p/minecraft/versions/1.21.1/1.21.1.jar:/p/minecraft/libraries/a.jar",
      "net.example.Main",
      "--username",
      "Player_1",
      "--launchTarget",
      "client",
      "--server-flag",
      "${auth_player_name}",
  };
  EXPECT_EQ(launch.build(), expected);
}

TEST(LaunchArguments, ApiHostLosesEveryTrailingSlash) {
  TestLaunch launch;
  launch.input.session.apiBaseUrl = "https://api.example.test/base//";
  const Args args = launch.build();
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(args[3], "-Dminecraft.api.session.host=https://api.example.test/base");
  EXPECT_EQ(args[4], "-Dminecraft.api.services.host=https://api.example.test/base");
  EXPECT_EQ(args[5], "-Dminecraft.api.profiles.host=https://api.example.test/base");
}

TEST(LaunchArguments, ClasspathGivenOnceWhetherTheTemplatesNameItOrNot) {
  struct Case {
    const char* jvm;
    Args expected_tail;  // from the classpath option to the main class
  };
  const std::string cp = "/p/minecraft/versions/1.21.1/1.21.1.jar:/p/minecraft/libraries/a.jar";
  const Case cases[] = {
      {R"([])", {"-cp", cp, "net.example.Main"}},
      {R"(["-cp", "${classpath}", "-Dafter=1"])", {"-cp", cp, "-Dafter=1", "net.example.Main"}},
      {R"(["-classpath", "${classpath}"])", {"-classpath", cp, "net.example.Main"}},
      // A classpath option that its rules leave out does not count.
      {R"([{"rules":[{"action":"allow","os":{"name":"osx"}}],"value":["-cp","x"]}])",
       {"-cp", cp, "net.example.Main"}},
  };
  for (const Case& c : cases) {
    TestLaunch launch;
    launch.metadata.arguments.jvm = templates(c.jvm);
    const Args args = launch.build();
    EXPECT_EQ(
        std::count(args.begin(), args.end(), "-cp") + std::count(args.begin(), args.end(), "-classpath"), 1)
        << c.jvm;
    const auto main = std::find(args.begin(), args.end(), "net.example.Main");
    ASSERT_NE(main, args.end()) << c.jvm;
    const auto n = static_cast<std::ptrdiff_t>(c.expected_tail.size());
    ASSERT_GE(main + 1 - args.begin(), n) << c.jvm;
    EXPECT_EQ(Args(main + 1 - n, main + 1), c.expected_tail) << c.jvm;
  }
}

TEST(LaunchArguments, ClasspathTextJoinsWithThePlatformSeparator) {
  EXPECT_EQ(classpath_text({}), "");
  EXPECT_EQ(classpath_text({"/a.jar"}), "/a.jar");
  const std::string three = classpath_text({"/v/client.jar", "/l/one.jar", "/l/two.jar"});
  EXPECT_EQ(three, "/v/client.jar:/l/one.jar:/l/two.jar");
  EXPECT_EQ(std::count(three.begin(), three.end(), ':'), 2);
}

TEST(LaunchArguments, TemplateEntriesByTheirRulesAndValues) {
  struct Case {
    const char* entries;
    Args expected;
  };
  const Case cases[] = {
      {R"(["${launcher_name}", "${launcher_version}"])", {"VELK Launcher", std::string(kBuildVersion)}},
      {R"([{"value":"plain"}])", {"plain"}},
      {R"([{"rules":[],"value":"empty-rules"}])", {"empty-rules"}},
      {R"([{"rules":"not a list","value":"string-rules"}])", {"string-rules"}},
      {R"([{"rules":[{"os":{"name":"osx"}}],"value":"bad-rule-element"}])", {"bad-rule-element"}},
      {R"([{"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"-XstartOnFirstThread"}])", {}},
      {R"([{"rules":[{"action":"allow","os":{"name":"linux"}}],"value":"linux-only"}])", {"linux-only"}},
      {R"([{"rules":[{"action":"allow","os":{"arch":"x86"}}],"value":"-Xss1M"}])", {"-Xss1M"}},
      {R"([{"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"}])", {}},
      {R"([{"rules":[{"action":"disallow"}],"value":"never"}])", {}},
      {R"([{"value":["--width","${resolution_width}",7,null,{"a":1},"--height","${resolution_height}"]}])",
       {"--width", "1100", "--height", "650"}},
      {R"([{"value":42}, {"rules":[]}, 3, true, null, ["in-a-list"]])", {}},
      {R"(["${unknown_placeholder}", "${clientid}", "${auth_xuid}", "${user_type}"])",
       {"${unknown_placeholder}", "", "", "legacy"}},
  };
  TestLaunch launch;
  const PlaceholderTable table = launch.table();
  for (const Case& c : cases)
    EXPECT_EQ(expand_version_arguments(templates(c.entries), table), c.expected) << c.entries;
}

TEST(LaunchArguments, PlaceholderTableValues) {
  TestLaunch launch;
  launch.input.session.uuid = "01234567-89ab-cdef-0123-456789abcdef";
  const PlaceholderTable table = launch.table();
  EXPECT_EQ(table.size(), 19u);
  EXPECT_EQ(table.at("${auth_uuid}"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(table.at("${auth_player_name}"), "Player_1");
  EXPECT_EQ(table.at("${auth_access_token}"), "token-123");
  EXPECT_EQ(table.at("${game_directory}"), "/p");  // the profile folder, not the game root
  EXPECT_EQ(table.at("${assets_root}"), "/p/minecraft/assets");
  EXPECT_EQ(table.at("${assets_index_name}"), "17");
  EXPECT_EQ(table.at("${version_name}"), "1.21.1");
  EXPECT_EQ(table.at("${version_type}"), "release");
  EXPECT_EQ(table.at("${classpath_separator}"), ":");
  EXPECT_EQ(strip_uuid_dashes("-a-b--c-"), "abc");
}

TEST(LaunchArguments, PathsThatAreNoTextShowTheReplacementCharacter) {
  TestLaunch launch;
  launch.directories.natives = "/p/n\xff";
  launch.input.classpath = {"/p/c\xfe.jar"};
  const PlaceholderTable table = launch.table();
  EXPECT_EQ(table.at("${natives_directory}"), "/p/n\xEF\xBF\xBD");
  EXPECT_EQ(table.at("${classpath}"), "/p/c\xEF\xBF\xBD.jar");
}

TEST(SubstitutePlaceholders, OneScanFromLeftToRight) {
  const PlaceholderTable table = {
      {"${name}", "${token}"}, {"${token}", "SECRET"}, {"${dir}", "/x/${token}"}, {"${empty}", ""}};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"${token}", "SECRET"},
      {"a${token}b${token}c", "aSECRETbSECRETc"},
      {"${name}", "${token}"},  // a value is never scanned again
      {"${dir}/${name}", "/x/${token}/${token}"},
      {"${name}${token}", "${token}SECRET"},
      {"${empty}${token}", "SECRET"},
      {"${${token}}", "${SECRET}"},  // an unknown "${..." does not hide a known one inside it
      {"${unknown}${token}", "${unknown}SECRET"},
      {"$${token}", "$SECRET"},
      {"${token", "${token"},
      {"${", "${"},
      {"$", "$"},
      {"}${token}{", "}SECRET{"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_placeholders(c.text, table), c.expected) << c.text;
}

// A player or folder name holding a placeholder's text must not pull the
// session token (or anything else) into its argument.
TEST(LaunchArguments, NamesHoldingPlaceholdersStayAsTheyAre) {
  TestLaunch launch;
  launch.input.session.username = "${auth_access_token}";
  launch.input.profileDirectory = "/home/${auth_access_token}/${auth_uuid}";
  launch.input.session.gameSessionToken = "SECRET-TOKEN";
  launch.metadata.arguments.game = templates(
      R"(["--username", "${auth_player_name}", "--gameDir", "${game_directory}", "--accessToken", "${auth_access_token}"])");
  const Args args = launch.build();
  EXPECT_EQ(after(args, "--username"), "${auth_access_token}");
  EXPECT_EQ(after(args, "--gameDir"), "/home/${auth_access_token}/${auth_uuid}");
  EXPECT_EQ(after(args, "--accessToken"), "SECRET-TOKEN");
  const auto with_token = std::count_if(args.begin(), args.end(), [](const std::string& a) {
    return a.find("SECRET-TOKEN") != std::string::npos;
  });
  EXPECT_EQ(with_token, 1);
}

TEST(LaunchArguments, WindowSizeDefaultsAndChosen) {
  const char* game = R"([{"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
                          "value":["--width","${resolution_width}","--height","${resolution_height}"]}])";
  struct Case {
    std::optional<uint32_t> width, height;
    const char *expected_width, *expected_height;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "1100", "650"}, {1920, 1080, "1920", "1080"}, {640, 480, "640", "480"}};
  for (const Case& c : cases) {
    TestLaunch launch;
    launch.metadata.arguments.game = templates(game);
    launch.input.choices.windowWidth = c.width;
    launch.input.choices.windowHeight = c.height;
    const Args args = launch.build();
    EXPECT_EQ(after(args, "--width"), c.expected_width);
    EXPECT_EQ(after(args, "--height"), c.expected_height);
  }
}

TEST(LaunchArguments, FullscreenAndQuickPlayCloseTheList) {
  struct Case {
    bool fullscreen, auto_connect;
    Args tail;  // what follows the manifest's last game argument
  };
  const Case cases[] = {
      {false, false, {}},
      {true, false, {"--fullscreen"}},
      {false, true, {"--quickPlayMultiplayer", "play.example.test:25565"}},
      {true, true, {"--fullscreen", "--quickPlayMultiplayer", "play.example.test:25565"}},
  };
  for (const Case& c : cases) {
    TestLaunch launch;
    launch.manifest.gameArguments = {"--last-manifest-argument"};
    // The version's own quick-play template needs a feature this launcher lacks.
    launch.metadata.arguments.game = templates(
        R"([{"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true}}],
             "value":["--quickPlayMultiplayer","${quickPlayMultiplayer}"]}])");
    launch.input.choices.fullscreen = c.fullscreen;
    launch.input.choices.autoConnect = c.auto_connect;
    const Args args = launch.build();
    const auto last = std::find(args.begin(), args.end(), "--last-manifest-argument");
    ASSERT_NE(last, args.end());
    EXPECT_EQ(Args(last + 1, args.end()), c.tail) << c.fullscreen << c.auto_connect;
  }
}

// The list starts a real JVM, and the program sees the classpath, the
// properties and the game arguments in the order they were built.
TEST(LaunchArgumentsJvm, StartsJavaWithTheBuiltList) {
  const std::string jdk = VELK_TEST_JDK;
  if (!std::filesystem::exists(jdk + "/bin/javac") || !std::filesystem::exists(jdk + "/bin/java"))
    GTEST_SKIP() << "no JDK at " << jdk;
  testing::TempDir dir;
  const std::string classes = (dir.path() / "classes").string();
  const testing::ProcessRun javac =
      testing::run_process(dir.path() / "javac-run", jdk + "/bin/javac",
                           {"-d", classes, std::string(VELK_MINECRAFT_TEST_SOURCES) + "/ArgumentEcho.java"});
  ASSERT_EQ(javac.exit_code, 0) << javac.err;

  TestLaunch launch;
  launch.manifest.memory.minimumMb = 32;
  launch.input.choices.memoryMb = 256;
  launch.directories.natives = (dir.path() / "natives").string();
  launch.input.classpath = {classes, (dir.path() / "missing.jar").string()};
  launch.loader.mainClass = "ArgumentEcho";
  launch.input.session.username = "${auth_access_token}";
  launch.metadata.arguments.jvm = nlohmann::json::parse(R"([
      "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
      "-cp", "${classpath}"])")
                                      .get<std::vector<nlohmann::json>>();
  launch.metadata.arguments.game =
      templates(R"(["--username", "${auth_player_name}", "--accessToken", "${auth_access_token}"])");
  launch.input.choices.autoConnect = true;

  const testing::ProcessRun java =
      testing::run_process(dir.path() / "java-run", jdk + "/bin/java", launch.build());
  ASSERT_EQ(java.exit_code, 0) << java.err;
  const std::string expected = "classpath=" + classes + ":" + (dir.path() / "missing.jar").string() + "\n" +
                               "natives=" + launch.directories.natives + "\n" +
                               "session=https://api.example.test\n"
                               "brand=VELK Launcher\n";
  ASSERT_TRUE(java.out.starts_with(expected)) << java.out;
  EXPECT_NE(java.out.find("\narg=--username\narg=${auth_access_token}\narg=--accessToken\narg=token-123\n"
                          "arg=--quickPlayMultiplayer\narg=play.example.test:25565\n"),
            std::string::npos)
      << java.out;
  // -Xmx256M leaves the heap bounded near what was asked.
  const size_t max = java.out.find("maxMemoryMb=");
  ASSERT_NE(max, std::string::npos);
  const int max_mb = std::stoi(java.out.substr(max + 12));
  EXPECT_GT(max_mb, 128);
  EXPECT_LE(max_mb, 256);
}

// --- The real metadata of two versions with their loaders, against hand-checked lists.

const std::string kSamples = VELK_TESTDATA_DIR "/minecraft/";
const std::string kExpected = VELK_MINECRAFT_TEST_SOURCES "/launch_arguments/";

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One argument per line; lines starting with "#" describe the launch. "@LAUNCHER_VERSION@"
// stands for the version this build makes.
Args read_expected_arguments(const std::string& text) {
  Args args;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) continue;
    if (const size_t at = line.find("@LAUNCHER_VERSION@"); at != std::string::npos)
      line.replace(at, std::string_view("@LAUNCHER_VERSION@").size(), kLauncherVersion);
    args.push_back(line);
  }
  return args;
}

// The library's file under the library folder, as the file installation lays it
// out: the artifact's path, else the Maven layout of a group:artifact:version name.
std::string library_file(const GameDirectories& dirs, const Library& library) {
  if (library.downloads && library.downloads->artifact && library.downloads->artifact->path)
    return dirs.libraries + "/" + *library.downloads->artifact->path;
  const size_t first = library.name.find(':');
  const size_t second = library.name.find(':', first + 1);
  std::string group = library.name.substr(0, first);
  std::replace(group.begin(), group.end(), '.', '/');
  const std::string artifact = library.name.substr(first + 1, second - first - 1);
  const std::string version = library.name.substr(second + 1);
  return dirs.libraries + "/" + group + "/" + artifact + "/" + version + "/" + artifact + "-" + version +
         ".jar";
}

struct SampleLaunch {
  const char* version;
  const char* loader_type;  // "fabric" or "neoforge"
  const char* loader_sample;
  const char* expected;
};

void check_sample_launch(const SampleLaunch& sample) {
  const std::string version_file = kSamples + "versions/" + sample.version + ".json";
  VELK_REQUIRE_TEST_DATA(version_file);
  VELK_REQUIRE_TEST_DATA(kSamples + sample.loader_sample);
  const std::optional<std::string> version_text = read_text(version_file);
  const std::optional<std::string> loader_text = read_text(kSamples + sample.loader_sample);
  ASSERT_TRUE(version_text && loader_text)
      << "cannot read the game metadata samples " << version_file << ", " << kSamples << sample.loader_sample;
  const std::optional<std::string> expected_text = read_text(kExpected + sample.expected);
  ASSERT_TRUE(expected_text) << "missing expected list " << kExpected << sample.expected;

  TestLaunch launch;
  MetadataRead<VersionMetadata> metadata = read_version_metadata(*version_text);
  ASSERT_TRUE(metadata) << metadata.error();
  launch.metadata = std::move(metadata).value();
  if (std::string(sample.loader_type) == "fabric") {
    MetadataRead<FabricProfile> profile = read_fabric_profile(*loader_text);
    ASSERT_TRUE(profile) << profile.error();
    launch.loader = {profile->mainClass, profile->libraries, {}, {}};
  } else {
    MetadataRead<NeoForgeProfile> profile = read_neoforge_profile(*loader_text);
    ASSERT_TRUE(profile) << profile.error();
    launch.loader = {profile->mainClass, profile->libraries, profile->arguments.jvm, profile->arguments.game};
  }

  const std::string profile_dir = "/home/player/.local/share/velk/profiles/main";
  launch.manifest.minecraftVersion = sample.version;
  launch.manifest.memory.minimumMb = 2048;
  launch.manifest.server = {"mc.example.test", 25565, false};
  launch.manifest.jvmArguments = {"-XX:+UseG1GC", "-Dvelk.profile=main"};
  launch.manifest.gameArguments = {"--server-hint", "main"};
  launch.directories = {profile_dir + "/minecraft", profile_dir + "/minecraft/libraries",
                        profile_dir + "/minecraft/assets", profile_dir + "/minecraft/versions",
                        profile_dir + "/minecraft/natives/2.3.0"};
  launch.input.profileDirectory = profile_dir;
  launch.input.session = {"Steve_2", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "session-token-value",
                          "https://play.example.test/"};
  launch.input.choices = {6144, 1280, 720, true, true, {"-XX:MaxGCPauseMillis=50"}};

  // The classpath as the file installation yields it: the client jar, then every
  // allowed library of the version and then of the loader, duplicates kept.
  const std::string id = launch.metadata.id;
  launch.input.classpath = {launch.directories.versions + "/" + id + "/" + id + ".jar"};
  for (const std::vector<Library>* list : {&launch.metadata.libraries, &launch.loader.libraries})
    for (const Library& library : *list)
      if (rules_allow(library.rules))
        launch.input.classpath.push_back(library_file(launch.directories, library));

  const Args actual = launch.build();
  const Args expected = read_expected_arguments(*expected_text);
  EXPECT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "argument " << i;
}

TEST(LaunchArgumentSamples, Fabric_1_20_1) {
  check_sample_launch({"1.20.1", "fabric", "fabric/fabric-loader-0.14.21-1.20.1.json", "1.20.1-fabric.args"});
}

TEST(LaunchArgumentSamples, NeoForge_21_1_77) {
  check_sample_launch({"1.21.1", "neoforge", "neoforge/21.1.77.json", "1.21.1-neoforge-21.1.77.args"});
}

}  // namespace
}  // namespace velk
