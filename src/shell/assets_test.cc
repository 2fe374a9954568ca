#include "shell/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "testing/temp_dir.h"

namespace velk::shell {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedAssets, EveryBuiltFileIsThereAndDecompressesToItsBytes) {
  const fs::path dist = VELK_UI_DIST;
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    built.insert(key);
    const auto bytes = load_asset(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, testing::read_file(entry.path())) << key;
  }
  ASSERT_TRUE(built.count("/index.html"));
  std::set<std::string> embedded;
  for (const auto& asset : embedded_assets()) {
    embedded.insert(std::string(asset.key));
    EXPECT_LT(asset.compressed_size, asset.size + 16) << asset.key;  // stored compressed, not raw
  }
  EXPECT_EQ(embedded, built);
}

TEST(EmbeddedAssets, TheEntryPageNamesItsScriptAndStylesheet) {
  const auto page = load_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<html lang=\"ru\">"), std::string::npos);
  for (const auto& asset : embedded_assets()) {
    const std::string key(asset.key);
    if (key.ends_with(".js") || key.ends_with(".css")) {
      EXPECT_NE(page->find("\"" + key + "\""), std::string::npos) << key;
    }
  }
}

TEST(EmbeddedAssets, UnknownKeysAnswerNothing) {
  for (const char* key : {"", "/", "/missing.js", "/INDEX.HTML", "/index.html/", "index.html"})
    EXPECT_FALSE(load_asset(key)) << key;
}

TEST(AssetKey, CutsQueryAndFragmentThenDecodesOnce) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/?v=1", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/a.js?v=2#top", "/assets/a.js"},
      {"/assets/a.js#x?y", "/assets/a.js"},
      {"/assets/FS%20Elliot%20ProBold-D0c7ba5q.otf", "/assets/FS Elliot ProBold-D0c7ba5q.otf"},
      {"/assets/a%3Fb.js?c", "/assets/a?b.js"},  // an encoded "?" is part of the name
      {"/assets/%2541.js", "/assets/%41.js"},    // decoded once, not twice
      {"/assets/%zz.js", "/assets/%zz.js"},      // a stray "%" stays
      {"assets/a.js", "/assets/a.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key_for_path(c.path), c.key) << c.path;
}

}  // namespace
}  // namespace velk::shell
