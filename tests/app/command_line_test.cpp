/*
 * These tests cover parse_command_line and setup_options_from. Option words match exactly, and a
 * valued option always takes the next argument. Choice values are trimmed and lowercased, and must
 * be one of a fixed set. Text values are trimmed, and a blank one is ignored. Window sizes are
 * parsed strictly and have a minimum. For every option the last accepted value wins, and a refused
 * value keeps the earlier one.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::app {
namespace {

using Args = std::vector<std::string>;

// A default-constructed CommandLineOptions is the start state, compared field by field with ==.
TEST(ParseCommandLine, NoArgumentsLeavesEveryFieldAtItsStart) {
  EXPECT_EQ(parse_command_line({}), CommandLineOptions{});
}

TEST(ParseCommandLine, ChoiceOptions) {
  // An empty optional in a case means that option must stay unset.
  struct Case {
    Args args;
    std::optional<std::string> theme, action, channel;
  };
  const Case cases[] = {
      {{"--theme", "DARK"}, "dark", {}, {}},
      {{"--theme", " \tLight\u00A0 "}, "light", {}, {}},
      {{"--theme", "blue"}, {}, {}, {}},
      {{"--theme", "dark", "--theme", "blue"}, "dark", {}, {}},
      {{"--theme", "dark", "--theme", "Auto"}, "auto", {}, {}},
      {{"--theme", "d\xC3\xa1rk"}, {}, {}, {}},
      {{"--action", "Uninstall"}, {}, "uninstall", {}},
      {{"--action", "remove"}, {}, {}, {}},
      {{"--archive-channel", "Beta"}, {}, {}, "beta"},
      {{"--archive-channel", "RELEASE"}, {}, {}, "release"},
      {{"--archive-channel", "alpha"}, {}, {}, {}},
      {{"--archive-channel", "beta", "--archive-channel", "nightly"}, {}, {}, "beta"},
  };
  for (const auto& c : cases) {
    auto o = parse_command_line(c.args);
    // `c.args[1]` is the first value, used to label a failing case.
    EXPECT_EQ(o.theme, c.theme) << c.args[1];
    EXPECT_EQ(o.action, c.action) << c.args[1];
    EXPECT_EQ(o.archiveChannel, c.channel) << c.args[1];
  }
}

TEST(ParseCommandLine, TextOptionsAreTrimmedAndBlankValuesKeepTheEarlierOne) {
  EXPECT_EQ(parse_command_line({"--language", "de", "--language", " "}).language, "de");
  EXPECT_EQ(parse_command_line({"--language", "de", "--language", "fr"}).language, "fr");
  // Trimming also removes Unicode whitespace such as the em space and the newline.
  EXPECT_EQ(parse_command_line({"--language", "\u2003pt-BR\n"}).language, "pt-BR");

  auto o =
      parse_command_line({"--minecraft-dir", "  /games/mc  ", "--archive-url", "https://a/x.zip",
                          "--version-url", "https://a/v.txt", "--local-archive", " p.zip"});
  EXPECT_EQ(o.minecraftDir, "/games/mc");
  EXPECT_EQ(o.archiveUrl, "https://a/x.zip");
  EXPECT_EQ(o.versionUrl, "https://a/v.txt");
  EXPECT_EQ(o.localArchive, "p.zip");
}

TEST(ParseCommandLine, WindowSizes) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string option, value;
    std::optional<double> expected;
  };
  // Unlike text options, sizes are not trimmed: " 800" and "800 " are refused. The width minimum
  // shows as "720" accepted and "719.5" refused; for height, "520" passes and "519" fails. Decimal
  // and exponent forms pass, while hex, underscores, NaN and negative infinity fail. "1e999"
  // overflows to infinity and is accepted.
  const Case cases[] = {
      {"--window-width", "720", 720.0},    {"--window-width", "1e3", 1000.0},
      {"--window-width", "719.5", {}},     {"--window-width", " 800", {}},
      {"--window-width", "800 ", {}},      {"--window-width", "NaN", {}},
      {"--window-width", "inf", inf},      {"--window-width", "+Infinity", inf},
      {"--window-width", "-inf", {}},      {"--window-width", "+800.25", 800.25},
      {"--window-width", "800.", 800.0},   {"--window-width", ".8e4", 8000.0},
      {"--window-width", "1E+3", 1000.0},  {"--window-width", "1e", {}},
      {"--window-width", "e3", {}},        {"--window-width", ".", {}},
      {"--window-width", "0x400", {}},     {"--window-width", "1_000", {}},
      {"--window-width", "1e999", inf},    {"--window-width", "1e-999", {}},
      {"--window-width", "nan(1)", {}},    {"--window-width", "", {}},
      {"--window-height", "520", 520.0},   {"--window-height", "519", {}},
      {"--window-height", "5.2e2", 520.0}, {"--window-height", "00000600", 600.0},
  };
  for (const auto& c : cases) {
    auto o = parse_command_line({c.option, c.value});
    // Reads back whichever field the case's option names.
    auto field = c.option == "--window-width" ? o.windowWidth : o.windowHeight;
    EXPECT_EQ(field, c.expected) << c.option << " " << c.value;
  }
  // A failing later value keeps the earlier one.
  EXPECT_EQ(parse_command_line({"--window-width", "900", "--window-width", "10"}).windowWidth,
            900.0);
}

// The next argument is taken as the value even when it starts with "--", so "--auto-run" becomes a
// language rather than a flag.
TEST(ParseCommandLine, ValueIsTakenWhateverItLooksLike) {
  auto o = parse_command_line({"--language", "--auto-run"});
  EXPECT_EQ(o.language, "--auto-run");
  EXPECT_FALSE(o.autoRun);

  // The value of an option that fails its rule is still consumed.
  o = parse_command_line({"--theme", "--start-maximized"});
  EXPECT_FALSE(o.theme);
  EXPECT_FALSE(o.startMaximized);
}

TEST(ParseCommandLine, OptionWithoutValueAtTheEndIsIgnored) {
  // The trailing "--action" has no value and is dropped, leaving "install" in place.
  auto o = parse_command_line({"--action", "install", "--auto-run", "--action"});
  EXPECT_EQ(o.action, "install");
  EXPECT_TRUE(o.autoRun);
}

// `--install-forge` sets true, while `--no-forge` and `--skip-forge` set false; the last one given
// decides.
TEST(ParseCommandLine, FlagsAndForgeChoiceLastWins) {
  EXPECT_EQ(parse_command_line({"--no-forge", "--install-forge"}).installForge, true);
  EXPECT_EQ(parse_command_line({"--install-forge", "--skip-forge"}).installForge, false);
  EXPECT_EQ(parse_command_line({"--skip-forge"}).installForge, false);

  auto o = parse_command_line({"--auto-run"});
  EXPECT_TRUE(o.autoRun);
  // `--auto-run` does not imply an action.
  EXPECT_FALSE(o.action);

  o = parse_command_line({"--start-maximized", "--always-on-top"});
  EXPECT_TRUE(o.startMaximized);
  EXPECT_TRUE(o.alwaysOnTop);
}

TEST(ParseCommandLine, UnrecognisedArgumentsAreSkipped) {
  // Matching is exact and case-sensitive. The `=` form, single-dash forms, bare words and a
  // trailing space are all unknown.
  for (const Args& args : {Args{"--theme=dark"}, Args{"--Theme", "dark"}, Args{"dark"},
                           Args{"--AUTO-RUN"}, Args{"-theme", "dark"}, Args{"--auto-run "}}) {
    EXPECT_EQ(parse_command_line(args), CommandLineOptions{}) << args[0];
  }
  // A skipped word does not swallow the option after it.
  EXPECT_EQ(parse_command_line({"stray", "--theme", "dark"}).theme, "dark");
}

TEST(ParseCommandLine, InvalidUtf8IsReadWithReplacementCharacters) {
  auto o = parse_command_line({"--minecraft-dir",
                               "/games/\xFF"
                               "mc"});
  // The invalid byte becomes the replacement character, and the text around it is kept.
  EXPECT_EQ(o.minecraftDir,
            "/games/\xEF\xBF\xBD"
            "mc");
}

// Every option except the action and the auto-run flag is copied into the setup options.
TEST(SetupOptions, CarryEverythingButActionAndAutoRun) {
  auto o = parse_command_line({"--window-width",
                               "1000",
                               "--window-height",
                               "700",
                               "--theme",
                               "dark",
                               "--language",
                               "ro",
                               "--minecraft-dir",
                               "/mc",
                               "--archive-channel",
                               "beta",
                               "--archive-url",
                               "a",
                               "--version-url",
                               "v",
                               "--local-archive",
                               "l",
                               "--start-maximized",
                               "--always-on-top",
                               "--no-forge",
                               "--action",
                               "install"});
  // `--no-forge` is the source of the one false flag. The action given on the command line does
  // not appear in the result.
  LaunchSetupOptions expected{1000.0, 700.0, "/mc",  "beta", "a",  "v",
                              "l",    "ro",  "dark", true,   true, false};
  EXPECT_EQ(setup_options_from(o), expected);
}

}  // namespace
}  // namespace veltrane::app
