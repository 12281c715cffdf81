/*
 * Turns raw argument strings into CommandLineOptions by matching each argument against two name
 * tables: flags that set a field, and value options that take the next argument and check it
 * before assigning it. A value goes through one rule: trimmed non-empty text, a lower-case word
 * from a fixed list, or a decimal number with a minimum. A value that fails its rule leaves the
 * field as it was, so an earlier valid value survives and a later repeat can still set it. The
 * number parser checks the whole grammar itself before calling from_chars, and turns out-of-range
 * results into infinity or zero by their decimal magnitude.
 */
#include "app/command_line.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/text/unicode.hpp"

namespace veltrane::app {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whole-number estimate of the decimal exponent of a checked mantissa and exponent: positive
// when the magnitude is at least 1. Only used to tell overflow from underflow.
long long decimal_magnitude(std::string_view mantissa, std::string_view exponent) {
  long long exp = 0;
  size_t i = 0;
  bool negative_exp = false;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-'))
    negative_exp = exponent[i++] == '-';
  for (; i < exponent.size(); ++i) {
    // Exponent digits stop counting once the value reaches 1,000,000,000, so a very long exponent
    // cannot overflow long long. "1e400" gives 400.
    if (exp < 1'000'000'000) exp = exp * 10 + (exponent[i] - '0');
  }
  if (negative_exp) exp = -exp;
  size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  size_t lead = whole.find_first_not_of('0');
  // A non-zero whole part adds its digit count. "123.4e5" gives 5 + 3 = 8, which is positive, so
  // overflow.
  if (lead != std::string_view::npos) return exp + static_cast<long long>(whole.size() - lead);
  size_t first = fraction.find_first_not_of('0');
  if (first == std::string_view::npos) return std::numeric_limits<long long>::min();  // zero
  // Only fraction digits remain: leading zeros lower the result. "0.001e-400" gives -400 - 2 =
  // -402, which is underflow. An all-zero mantissa returns the minimum, so it is never treated as
  // overflow.
  return exp - static_cast<long long>(first);
}

// Reached when the first character after the sign is neither a digit nor '.'. "-Inf" gives
// negative infinity, and any other word fails.
std::optional<double> special_value(std::string_view word, bool negative) {
  std::string lower = text::ascii_lower(word);
  double value;
  if (lower == "inf" || lower == "infinity")
    value = std::numeric_limits<double>::infinity();
  else if (lower == "nan")
    value = std::numeric_limits<double>::quiet_NaN();
  else
    return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::string> text_value(const std::string& raw) {
  std::string_view trimmed = text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> choice_value(const std::string& raw,
                                        std::initializer_list<std::string_view> words) {
  // Trimmed and lower-cased before matching, so " Dark " is stored as "dark".
  std::string lower = text::ascii_lower(text::trim(raw));
  for (std::string_view word : words)
    if (lower == word) return lower;
  return std::nullopt;
}

std::optional<double> number_value(const std::string& raw, double minimum) {
  auto number = parse_decimal_number(raw);
  // NaN is excluded explicitly because `*number < minimum` is false for NaN. Positive infinity
  // passes, so "--window-width inf" sets infinity.
  if (!number || std::isnan(*number) || *number < minimum) return std::nullopt;
  return number;
}

template <typename T>
void assign_if(std::optional<T>& field, std::optional<T> value) {
  // An empty result never clears a value set earlier.
  if (value) field = std::move(value);
}

struct Flag {
  std::string_view name;
  void (*apply)(CommandLineOptions&);
};

struct ValueOption {
  std::string_view name;
  void (*apply)(CommandLineOptions&, const std::string& value);
};

// Flags are applied in argument order, so among the Forge flags the last one wins: "--no-forge
// --install-forge" leaves installForge true.
constexpr Flag kFlags[] = {
    {"--auto-run", [](CommandLineOptions& o) { o.autoRun = true; }},
    {"--no-forge", [](CommandLineOptions& o) { o.installForge = false; }},
    {"--skip-forge", [](CommandLineOptions& o) { o.installForge = false; }},
    {"--install-forge", [](CommandLineOptions& o) { o.installForge = true; }},
    {"--always-on-top", [](CommandLineOptions& o) { o.alwaysOnTop = true; }},
    {"--start-maximized", [](CommandLineOptions& o) { o.startMaximized = true; }},
};

constexpr ValueOption kValueOptions[] = {
    {"--theme",
     [](CommandLineOptions& o, const std::string& v) {
       assign_if(o.theme, choice_value(v, {"light", "auto", "dark"}));
     }},
    {"--action",
     [](CommandLineOptions& o, const std::string& v) {
       assign_if(o.action, choice_value(v, {"install", "uninstall"}));
     }},
    {"--language",
     [](CommandLineOptions& o, const std::string& v) { assign_if(o.language, text_value(v)); }},
    {"--archive-url",
     [](CommandLineOptions& o, const std::string& v) { assign_if(o.archiveUrl, text_value(v)); }},
    {"--version-url",
     [](CommandLineOptions& o, const std::string& v) { assign_if(o.versionUrl, text_value(v)); }},
    {"--window-width",
     [](CommandLineOptions& o, const std::string& v) {
       assign_if(o.windowWidth, number_value(v, 720.0));
     }},
    {"--window-height",
     [](CommandLineOptions& o, const std::string& v) {
       assign_if(o.windowHeight, number_value(v, 520.0));
     }},
    {"--minecraft-dir",
     [](CommandLineOptions& o, const std::string& v) { assign_if(o.minecraftDir, text_value(v)); }},
    {"--local-archive",
     [](CommandLineOptions& o, const std::string& v) { assign_if(o.localArchive, text_value(v)); }},
    {"--archive-channel",
     [](CommandLineOptions& o, const std::string& v) {
       assign_if(o.archiveChannel, choice_value(v, {"beta", "release"}));
     }},
};

// Option names match whole and with exact letter case.
template <typename Option, size_t N>
const Option* find_option(const Option (&table)[N], const std::string& name) {
  // A linear scan with no '=' form: "--theme=dark" matches nothing and is skipped as unknown.
  for (const Option& option : table)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

std::optional<double> parse_decimal_number(const std::string& text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // A leading space also ends up here, and then fails, because " 12" is not one of the special
  // words.
  if (!is_digit(s[0]) && s[0] != '.') return special_value(s, negative);

  // Mantissa: digits, an optional point and fraction, at least one digit in all.
  size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // "." alone and "-." are rejected; "5." and ".5" are accepted.
  if (digits == 0) return std::nullopt;
  std::string_view mantissa = s.substr(0, i);
  std::string_view exponent;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t start = ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An 'e' must be followed by at least one digit, so "1e" and "1e+" fail.
    if (exp_digits == 0) return std::nullopt;
    exponent = s.substr(start, i - start);
  }
  // Trailing text such as "12px" fails the whole value.
  if (i != s.size()) return std::nullopt;

  double value = 0;
  // Runs on the text without its sign, because from_chars does not accept a leading '+'. The sign
  // is applied at the end.
  auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // When the value is out of range, from_chars leaves `value` unset, so the magnitude decides:
    // "1e400" becomes infinity and "1e-400" becomes 0.0.
    value =
        decimal_magnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  // The sign is applied after range handling, so "-1e400" gives negative infinity and "-0" gives
  // -0.0.
  return negative ? -value : value;
}

CommandLineOptions parse_command_line(const std::vector<std::string>& raw_args) {
  CommandLineOptions o;
  std::vector<std::string> args;
  args.reserve(raw_args.size());
  // Arguments are converted before name matching, so a name holding bad bytes matches no option
  // and is skipped.
  for (const auto& arg : raw_args) args.push_back(text::to_utf8_lossy(arg));

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (const Flag* flag = find_option(kFlags, name)) {
      flag->apply(o);
    } else if (const ValueOption* option = find_option(kValueOptions, name)) {
      if (i + 1 >= args.size()) break;  // an option without its value ends the walk
      // The next argument is always consumed, even if it looks like an option. "--theme
      // --auto-run" tries "--auto-run" as a theme, which fails, and auto-run is never set.
      option->apply(o, args[++i]);
    }
  }
  return o;
}

// Takes the options by value so the string fields can be moved rather than copied.
LaunchSetupOptions setup_options_from(CommandLineOptions o) {
  LaunchSetupOptions s;
  s.windowWidth = o.windowWidth;
  s.windowHeight = o.windowHeight;
  s.minecraftDir = std::move(o.minecraftDir);
  s.archiveChannel = std::move(o.archiveChannel);
  s.archiveUrl = std::move(o.archiveUrl);
  s.versionUrl = std::move(o.versionUrl);
  s.localArchive = std::move(o.localArchive);
  s.language = std::move(o.language);
  s.theme = std::move(o.theme);
  s.startMaximized = o.startMaximized;
  s.alwaysOnTop = o.alwaysOnTop;
  s.installForge = o.installForge;
  return s;
}

}  // namespace veltrane::app
