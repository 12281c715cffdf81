#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

// Tests parse_semantic_version, which needs three dot-separated numbers without leading zeros,
// allows a "-" pre-release and "+" build part, and refuses other text such as prefixes or spaces.
TEST(SemanticVersion, ReadsMajorMinorPatchAndRefusesOtherText) {
  auto version = parse_semantic_version("1.0.0");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 0u);
  EXPECT_EQ(version->patch, 0u);
  auto pre = parse_semantic_version("2.10.3-beta.1+build.5");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->minor, 10u);
  EXPECT_EQ(pre->pre_release, "beta.1");
  EXPECT_EQ(pre->build, "build.5");
  for (const char* bad :
       {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", " 1.0.0", "1.0.0-", "v1.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace veltrane::shell
