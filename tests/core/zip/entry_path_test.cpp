/*
 * Tests how zip entry names become paths relative to the extraction folder. safe_relative_path
 * normalises separators and dot segments and returns nothing for any name that would leave the
 * folder, while is_folder_name recognises folder entries by their trailing separator.
 */
#include "core/zip/entry_path.hpp"

#include <gtest/gtest.h>

namespace veltrane::zip {
namespace {

struct PathCase {
  std::string name;
  std::optional<std::string> expected;
};

TEST(SafeRelativePath, KeepsEveryEntryBelowTheTargetFolder) {
  // Backslashes become slashes, empty and dot segments vanish, and .. removes the previous
  // segment; a name that resolves to the folder itself gives an empty path. Dots inside a segment,
  // and a colon after the first segment, are ordinary characters.
  const PathCase cases[] = {
      {"mods/a.jar", "mods/a.jar"},
      {"options.txt", "options.txt"},
      {"docs/", "docs"},
      {"x/y/z.txt", "x/y/z.txt"},
      {"a/../b.txt", "b.txt"},
      {"a/./b//c.txt", "a/b/c.txt"},
      {"./a.txt", "a.txt"},
      {"config\\forge\\client.toml", "config/forge/client.toml"},
      {"a/b/../../c.txt", "c.txt"},
      {"a/..", ""},
      {".", ""},
      {"", ""},
      {"..a/b..", "..a/b.."},
      {"a/C:/b", "a/C:/b"},
      // Blocked: stepping out, absolute paths, drives, shares and NUL.
      {"../outside.txt", std::nullopt},
      {"a/../../b.txt", std::nullopt},
      {"a\\..\\..\\b.txt", std::nullopt},
      {"..", std::nullopt},
      {"./../x", std::nullopt},
      {"/abs.txt", std::nullopt},
      {"\\abs.txt", std::nullopt},
      {"C:\\evil.txt", std::nullopt},
      {"c:evil.txt", std::nullopt},
      {"\\\\server\\share\\x.txt", std::nullopt},
      {"//server/share/x.txt", std::nullopt},
      {std::string("a\0b.txt", 7), std::nullopt},
  };
  for (const PathCase& c : cases) EXPECT_EQ(safe_relative_path(c.name), c.expected) << c.name;
}

TEST(IsFolderName, EndsWithEitherSeparator) {
  EXPECT_TRUE(is_folder_name("docs/"));
  EXPECT_TRUE(is_folder_name("docs\\"));
  EXPECT_FALSE(is_folder_name("docs"));
  EXPECT_FALSE(is_folder_name(""));
}

}  // namespace
}  // namespace veltrane::zip
