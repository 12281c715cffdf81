// The program's command line: sixteen options for the theme, language, game folder, links,
// channel, Forge choice, window shape and an action with automatic start.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrane::app {

// What the command line asked for. A text field, when present, is never empty and carries no
// white space at either end; a choice field holds one of its words in lower case.
struct CommandLineOptions {
  std::optional<double> windowWidth;   // logical pixels, at least 720
  std::optional<double> windowHeight;  // logical pixels, at least 520
  std::optional<std::string> action;   // "install" or "uninstall"
  std::optional<std::string> minecraftDir;
  std::optional<std::string> archiveChannel;  // "beta" or "release"
  std::optional<std::string> archiveUrl;
  std::optional<std::string> versionUrl;
  std::optional<std::string> localArchive;
  std::optional<std::string> language;
  std::optional<std::string> theme;  // "light", "auto" or "dark"
  bool startMaximized = false;
  bool alwaysOnTop = false;
  bool autoRun = false;
  std::optional<bool> installForge;

  bool operator==(const CommandLineOptions&) const = default;
};

// What the setup hook receives: the options less the action and the automatic start.
struct LaunchSetupOptions {
  std::optional<double> windowWidth;
  std::optional<double> windowHeight;
  std::optional<std::string> minecraftDir;
  std::optional<std::string> archiveChannel;
  std::optional<std::string> archiveUrl;
  std::optional<std::string> versionUrl;
  std::optional<std::string> localArchive;
  std::optional<std::string> language;
  std::optional<std::string> theme;
  bool startMaximized = false;
  bool alwaysOnTop = false;
  std::optional<bool> installForge;

  bool operator==(const LaunchSetupOptions&) const = default;
};

// Reads the arguments that follow the program path. Never fails: unknown arguments are skipped
// and a value that breaks its option's rule leaves the field as it was. Arguments that are not
// valid UTF-8 are read with U+FFFD in place of the bad bytes.
CommandLineOptions parse_command_line(const std::vector<std::string>& args);

LaunchSetupOptions setup_options_from(CommandLineOptions options);

// The value rule of the two window options: a decimal floating-point number as written (no
// white space), or inf, infinity or nan in any letter case, each with an optional sign.
std::optional<double> parse_decimal_number(const std::string& text);

}  // namespace veltrane::app
