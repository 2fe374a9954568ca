#include "shell/mime_types.h"

#include <gtest/gtest.h>

namespace velk::shell {
namespace {

TEST(MimeTypes, EveryKindOfPageFileGetsItsType) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-C4ohqxHB.js", "text/javascript; charset=utf-8"},
      {"/assets/index-CaN8Y8kO.css", "text/css; charset=utf-8"},
      {"/assets/velk-logo-21kW388a.png", "image/png"},
      {"/assets/node-16-135-Dk1sbCH2.svg", "image/svg+xml"},
      {"/assets/background-53-4632-BVSotmTy.webp", "image/webp"},
      {"/assets/exo-2-700-CZrx623k.woff2", "font/woff2"},
      {"/assets/FS Elliot ProHeavy-7v6tyS0o.otf", "font/otf"},
      {"/assets/PHOTO.JPG", "image/jpeg"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/assets/no-extension", "application/octet-stream"},
      {"/assets.v2/file", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/assets/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace velk::shell
