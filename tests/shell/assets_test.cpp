/*
 * Tests AssetTable over the test page embedded at build time: every stored entry decompresses to
 * exactly the bytes of its file in the page directory, request paths resolve through exact names,
 * added ".html" or "/index.html", and lastly the index page, and damaged data gives an error
 * naming the asset. content_type_for is checked to pick media types by extension, ignoring the
 * extension's letter case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "shell/embedded_front_end.hpp"
#include "shell/shell.hpp"
#include "support/temp_dir.hpp"

namespace veltrane::shell {
namespace {

namespace fs = std::filesystem;

// The table is the test page embedded at build time by the real generator.
TEST(AssetTable, HoldsEveryFileOfThePageAndGivesBackItsBytes) {
  const fs::path page = VELTRANE_SHELL_TEST_PAGE_DIR;
  AssetTable table = embedded_front_end();
  std::set<std::string> stored;
  for (const EmbeddedAsset& asset : table.entries()) {
    stored.insert(std::string(asset.path));
    auto bytes = table.decompress(asset);
    ASSERT_TRUE(bytes) << bytes.error();
    // Asset paths begin with "/", so substr(1) makes them relative; appending an absolute path to
    // a filesystem path would replace the page directory.
    EXPECT_EQ(*bytes, veltrane::testing::read_all(page / std::string(asset.path).substr(1)))
        << asset.path;
    // Only files over 200 bytes must shrink; tiny files are exempt from the check.
    if (asset.size > 200) {
      EXPECT_LT(asset.compressed_size, asset.size) << asset.path;
    }
  }
  std::set<std::string> expected = {"/about.html",      "/assets/app.js", "/assets/style.css",
                                    "/docs/index.html", "/empty.txt",     "/icon.svg",
                                    "/index.html"};
  // "/empty.txt" in the set shows a zero-byte file is still stored and resolvable.
  EXPECT_EQ(stored, expected);
}

TEST(AssetTable, ResolvesRequestPathsWithTheirFallbacks) {
  struct Case {
    const char* request;
    const char* served;
  };
  // "/docs" becomes "/docs/index.html" and "/about" becomes "/about.html"; anything unmatched,
  // even a file-like "/assets/missing.js", gets the index page.
  const Case cases[] = {
      {"index.html", "/index.html"},  // the window's own request
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},  // exact
      {"/about", "/about.html"},             // path + ".html"
      {"/docs", "/docs/index.html"},         // path + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/review", "/index.html"},  // a route of the page's router
      {"/options/advanced", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/icon%2Esvg", "/icon.svg"},           // percent escapes are decoded
      {"/about?lang=de#top", "/about.html"},  // query and fragment are not part of the path
      {"/ABOUT", "/index.html"},              // paths are case-sensitive
  };
  AssetTable table = embedded_front_end();
  for (const Case& c : cases) {
    const EmbeddedAsset* asset = table.resolve(c.request);
    // Every case finds an asset because "/index.html" exists as the last fallback.
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
}

TEST(AssetTable, WithoutAnIndexPageUnknownPathsResolveToNothing) {
  AssetTable full = embedded_front_end();
  std::vector<EmbeddedAsset> entries;
  for (const EmbeddedAsset& asset : full.entries()) {
    // Dropping only the index page removes the fallback while the ".html" rule still works.
    if (asset.path != "/index.html") entries.push_back(asset);
  }
  AssetTable table(entries);
  EXPECT_EQ(table.resolve("/review"), nullptr);
  ASSERT_NE(table.resolve("/about"), nullptr);
  EXPECT_EQ(table.resolve("/about")->path, "/about.html");
}

TEST(AssetTable, DamagedBytesAreAnErrorNamingTheAsset) {
  static const unsigned char kGarbage[] = {0xff, 0x00, 0x13, 0x37};
  // Four garbage bytes claimed to expand to 100 bytes, so decompression must fail.
  EmbeddedAsset broken{"/broken.js", kGarbage, sizeof kGarbage, 100};
  AssetTable table(std::span<const EmbeddedAsset>(&broken, 1));
  auto bytes = table.decompress(broken);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("/broken.js"), std::string::npos);
}

TEST(ContentType, FollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b3c.js", "text/javascript"},
      {"/assets/index-1a2b3c.css", "text/css"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/space-grotesk-latin-400.woff2", "font/woff2"},
      {"/assets/work-sans.woff", "font/woff"},
      {"/logo.PNG", "image/png"},
      {"/data.json", "application/json"},
      {"/assets/index.js.map", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/LICENSE", "application/octet-stream"},
      {"/archive.tar.unknown", "application/octet-stream"},
      {"/folder.d/file", "application/octet-stream"},
  };
  // "/logo.PNG" shows extensions match in any case, ".js.map" that the last extension counts, and
  // "/folder.d/file" that a dot in a directory is no extension.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace veltrane::shell
