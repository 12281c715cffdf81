/*
 * Converts between nlohmann JSON values and the installer's records. Settings and requests are
 * read either from an object or from a positional array in table order. In the object form keys
 * are matched exactly, unknown keys are skipped, and required keys are checked after all members
 * are read. Each member passes through a typed reader whose message names the value kind, its
 * place and what was expected. kSettingsKeys pairs each settings key with a member pointer, and
 * its row index is the SettingsField value, so one table drives the object reader, the array
 * reader and the writer. Writers build ordered objects and dump them compactly.
 */
#include "app/json_forms.hpp"

#include <array>
#include <limits>
#include <variant>

#include "core/installer/runner/operation_context.hpp"

namespace veltrane::app {
namespace {

using Error = tl::unexpected<std::string>;

// How a value kind is named in a reader's message.
std::string describe(const Json& v) {
  // Integers and floats are shown with their dumped digits and booleans with their word, so a
  // value 5 reads as integer `5` in a message.
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating-point number `" + v.dump() + "`";
    case Json::value_t::string:
      // A string is shown JSON-quoted, so the value ab gives string "ab"; the replace handler
      // turns invalid UTF-8 into U+FFFD instead of letting dump throw.
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

// `where` names the member or element; empty for the value itself.
Error invalid_type(const Json& v, std::string_view where, std::string_view expected) {
  // With where set to `theme` and a null value the message is "invalid type: null at `theme`,
  // expected a string"; an empty where drops the " at" part.
  std::string at = where.empty() ? std::string() : " at " + std::string(where);
  return Error("invalid type: " + describe(v) + at + ", expected " + std::string(expected));
}

std::string backticked(std::string_view key) { return "`" + std::string(key) + "`"; }

tl::expected<std::string, std::string> read_string(const Json& v, std::string_view where) {
  if (!v.is_string()) return invalid_type(v, where, "a string");
  return v.get<std::string>();
}

tl::expected<bool, std::string> read_bool(const Json& v, std::string_view where) {
  if (!v.is_boolean()) return invalid_type(v, where, "a boolean");
  return v.get<bool>();
}

// An integer written with digits only (no fraction, no exponent) within [low, high].
tl::expected<std::int64_t, std::string> read_integer(const Json& v, std::string_view where,
                                                     std::int64_t low, std::int64_t high,
                                                     std::string_view expected) {
  // is_number_integer holds for both signed and unsigned storage but not for floats, so 3.0 fails
  // here as an invalid type even though it is whole.
  if (!v.is_number_integer()) return invalid_type(v, where, expected);
  bool in_range;
  std::int64_t value = 0;
  // Unsigned storage is compared as uint64 before any cast, so a value above the int64 maximum
  // cannot wrap negative; the low bound is not checked because the callers here pass low bounds of
  // zero or less.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    in_range = u <= static_cast<std::uint64_t>(high);
    if (in_range) value = static_cast<std::int64_t>(u);
  } else {
    value = v.get<std::int64_t>();
    in_range = value >= low && value <= high;
  }
  // A number of the right kind but outside the bounds gets an "invalid value" message, e.g.
  // 4294967296 for a 32-bit field gives invalid value: integer `4294967296` at `stepDelayMs`,
  // expected a 32-bit signed integer.
  if (!in_range)
    return Error("invalid value: " + describe(v) + " at " + std::string(where) + ", expected " +
                 std::string(expected));
  return value;
}

tl::expected<std::int32_t, std::string> read_i32(const Json& v, std::string_view where) {
  // The narrowing cast keeps the value, because read_integer has already bounded it to the int32
  // range.
  return read_integer(v, where, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), "a 32-bit signed integer")
      .map([](std::int64_t n) { return static_cast<std::int32_t>(n); });
}

tl::expected<std::vector<std::string>, std::string> read_string_list(const Json& v,
                                                                     std::string_view where) {
  if (!v.is_array()) return invalid_type(v, where, "an array of strings");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // Each element's place carries its index, e.g. `modpackUrls`[2], and the first bad element
    // ends the read; an empty array gives an empty list.
    auto element = read_string(v[i], std::string(where) + "[" + std::to_string(i) + "]");
    if (!element) return Error(element.error());
    list.push_back(std::move(*element));
  }
  return list;
}

tl::expected<std::vector<std::uint8_t>, std::string> read_skip_steps(const Json& v,
                                                                     std::string_view where) {
  if (!v.is_array()) return invalid_type(v, where, "an array of step numbers");
  std::vector<std::uint8_t> steps;
  steps.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // Each step must be 0 to 255, so 256 or -1 at index 0 gives invalid value ... at
    // `skipSteps`[0]; order and repeats are kept as sent.
    auto step = read_integer(v[i], std::string(where) + "[" + std::to_string(i) + "]", 0, 255,
                             "an integer from 0 to 255");
    if (!step) return Error(step.error());
    steps.push_back(static_cast<std::uint8_t>(*step));
  }
  return steps;
}

// --- InstallerSettings ---------------------------------------------------------------------

using SettingsMember =
    std::variant<std::string InstallerSettings::*, bool InstallerSettings::*,
                 std::int32_t InstallerSettings::*, std::vector<std::string> InstallerSettings::*>;

// The variant alternative held by member decides which reader fills the field and how the writer
// converts it.
struct SettingsKey {
  std::string_view key;
  SettingsMember member;
};

// Must equal both the number of SettingsField enumerators and the rows below, because a row's
// position is read as its SettingsField value.
constexpr std::size_t kSettingsFieldCount = 23;

// Row order is the enum order, the position order of the array form and the key order of the
// writer; each key is the exact spelling matched against.
const std::array<SettingsKey, kSettingsFieldCount> kSettingsKeys = {{
    {"minecraftDir", &InstallerSettings::minecraftDir},
    {"remoteVersionUrl", &InstallerSettings::remoteVersionUrl},
    {"modpackUrl", &InstallerSettings::modpackUrl},
    {"archiveChannel", &InstallerSettings::archiveChannel},
    {"forgeInstallerName", &InstallerSettings::forgeInstallerName},
    {"installForge", &InstallerSettings::installForge},
    {"javaPath", &InstallerSettings::javaPath},
    {"archivePassword", &InstallerSettings::archivePassword},
    {"prefer7z", &InstallerSettings::prefer7z},
    {"sevenZipPath", &InstallerSettings::sevenZipPath},
    {"localArchivePath", &InstallerSettings::localArchivePath},
    {"remoteVersionUrls", &InstallerSettings::remoteVersionUrls},
    {"modpackUrls", &InstallerSettings::modpackUrls},
    {"httpProxy", &InstallerSettings::httpProxy},
    {"httpsProxy", &InstallerSettings::httpsProxy},
    {"verifyTls", &InstallerSettings::verifyTls},
    {"downloadTimeoutSec", &InstallerSettings::downloadTimeoutSec},
    {"connectTimeoutSec", &InstallerSettings::connectTimeoutSec},
    {"stepDelayMs", &InstallerSettings::stepDelayMs},
    {"ioThrottleMs", &InstallerSettings::ioThrottleMs},
    {"showForgeInstallerLogs", &InstallerSettings::showForgeInstallerLogs},
    {"theme", &InstallerSettings::theme},
    {"language", &InstallerSettings::language},
}};

// Reads one member's value into its field.
tl::expected<void, std::string> read_settings_member(InstallerSettings& s, SettingsField field,
                                                     const Json& v, std::string_view where) {
  // field indexes the table directly, so it must be one of the enumerators.
  const SettingsMember& member = kSettingsKeys[static_cast<std::size_t>(field)].member;
  return std::visit(
      [&](auto ptr) -> tl::expected<void, std::string> {
        using Field = std::remove_reference_t<decltype(s.*ptr)>;
        tl::expected<Field, std::string> value;
        if constexpr (std::is_same_v<Field, std::string>) {
          value = read_string(v, where);
        } else if constexpr (std::is_same_v<Field, bool>) {
          value = read_bool(v, where);
        } else if constexpr (std::is_same_v<Field, std::int32_t>) {
          value = read_i32(v, where);
        } else {
          value = read_string_list(v, where);
        }
        // On failure the field keeps its old value; callers drop the partly filled record by
        // returning the error.
        if (!value) return Error(value.error());
        s.*ptr = std::move(*value);
        return {};
      },
      member);
}

// --- InstallRequest ------------------------------------------------------------------------

constexpr std::array<std::string_view, 4> kRequestKeys = {"action", "settings", "skipSteps",
                                                          "forceReinstall"};

tl::expected<void, std::string> read_request_member(InstallRequest& r, RequestField field,
                                                    const Json& v, const std::string& where) {
  // action and settings go through their own top-level readers, which take no place, so their
  // messages are prefixed with it, e.g. `settings`: missing field `theme`; skipSteps and
  // forceReinstall pass the place into the reader instead.
  switch (field) {
    case RequestField::action: {
      auto action = parse_install_action(v);
      if (!action) return Error(where + ": " + action.error());
      r.action = *action;
      return {};
    }
    case RequestField::settings: {
      // The settings member accepts both the object form and the array form.
      auto settings = read_installer_settings(v);
      if (!settings) return Error(where + ": " + settings.error());
      r.settings = std::move(*settings);
      return {};
    }
    case RequestField::skipSteps: {
      auto steps = read_skip_steps(v, where);
      if (!steps) return Error(steps.error());
      r.skipSteps = std::move(*steps);
      return {};
    }
    case RequestField::forceReinstall: {
      auto force = read_bool(v, where);
      if (!force) return Error(force.error());
      r.forceReinstall = *force;
      return {};
    }
  }
  // Reached only for a value outside the four enumerators, leaving the record unchanged.
  return {};
}

Error invalid_length(std::size_t got, std::string_view expected) {
  return Error("invalid length " + std::to_string(got) + ", expected " + std::string(expected));
}

// Index 3 with key archiveChannel gives element 3 (`archiveChannel`).
std::string element_where(std::size_t index, std::string_view key) {
  return "element " + std::to_string(index) + " (" + backticked(key) + ")";
}

// --- writers -------------------------------------------------------------------------------

OrderedJson string_array(const std::vector<std::string>& list) {
  // Starting from an empty array makes an empty list write as [] rather than null.
  OrderedJson array = OrderedJson::array();
  for (const auto& s : list) array.push_back(s);
  return array;
}

}  // namespace

std::optional<SettingsField> match_installer_settings_key(std::string_view key) {
  // A linear scan with exact byte comparison; the row index becomes the enum value.
  for (std::size_t i = 0; i < kSettingsKeys.size(); ++i)
    if (kSettingsKeys[i].key == key) return static_cast<SettingsField>(i);
  return std::nullopt;
}

std::optional<RequestField> match_install_request_key(std::string_view key) {
  for (std::size_t i = 0; i < kRequestKeys.size(); ++i)
    if (kRequestKeys[i] == key) return static_cast<RequestField>(i);
  return std::nullopt;
}

tl::expected<InstallerSettings, std::string> parse_installer_settings(const Json& object) {
  if (!object.is_object()) return invalid_type(object, "", "an object");
  InstallerSettings s;
  // Marks which table rows were seen, indexed like kSettingsKeys.
  std::array<bool, kSettingsFieldCount> given{};
  // The object keeps its keys in ascending byte order, which is the order they are visited in.
  for (const auto& [key, value] : object.items()) {
    auto field = match_installer_settings_key(key);
    // Keys not in the table are ignored rather than rejected.
    if (!field) continue;
    // Because members are visited in ascending key order, the first bad one reported is the lowest
    // key, e.g. a bad javaPath is named before a bad theme.
    if (auto read = read_settings_member(s, *field, value, backticked(key)); !read)
      return Error(read.error());
    given[static_cast<std::size_t>(*field)] = true;
  }
  // Checked after all present members are read, in table order, so an empty object reports missing
  // field `minecraftDir` and an object lacking theme and language reports `theme`.
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i)
    if (!given[i]) return Error("missing field " + backticked(kSettingsKeys[i].key));
  return s;
}

tl::expected<InstallerSettings, std::string> parse_installer_settings_array(const Json& array) {
  if (!array.is_array()) return invalid_type(array, "", "an array");
  // Exactly one value per row is needed: 22 values give invalid length 22, expected an array of 23
  // settings values.
  if (array.size() != kSettingsFieldCount)
    return invalid_length(array.size(), "an array of 23 settings values");
  InstallerSettings s;
  // Position i is read as row i, and its place names both, e.g. element 0 (`minecraftDir`).
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    auto read = read_settings_member(s, static_cast<SettingsField>(i), array[i],
                                     element_where(i, kSettingsKeys[i].key));
    if (!read) return Error(read.error());
  }
  return s;
}

tl::expected<InstallerSettings, std::string> read_installer_settings(const Json& value) {
  if (value.is_array()) return parse_installer_settings_array(value);
  if (value.is_object()) return parse_installer_settings(value);
  return invalid_type(value, "", "an object or an array");
}

tl::expected<InstallRequest, std::string> parse_install_request(const Json& object) {
  if (!object.is_object()) return invalid_type(object, "", "an object");
  // skipSteps and forceReinstall keep the InstallRequest defaults unless given.
  InstallRequest r;
  // Indexed like kRequestKeys, whose first two entries, action and settings, are the ones required
  // below.
  std::array<bool, kRequestKeys.size()> given{};
  for (const auto& [key, value] : object.items()) {
    auto field = match_install_request_key(key);
    if (!field) continue;
    if (auto read = read_request_member(r, *field, value, backticked(key)); !read)
      return Error(read.error());
    given[static_cast<std::size_t>(*field)] = true;
  }
  // action and settings are required; skipSteps and forceReinstall keep their defaults.
  for (std::size_t i = 0; i < 2; ++i)
    if (!given[i]) return Error("missing field " + backticked(kRequestKeys[i]));
  return r;
}

tl::expected<InstallRequest, std::string> parse_install_request_array(const Json& array) {
  if (!array.is_array()) return invalid_type(array, "", "an array");
  // Trailing members are optional: 2 values set action and settings, 3 add skipSteps and 4 add
  // forceReinstall, while 1 or 5 values fail with invalid length.
  if (array.size() < 2 || array.size() > kRequestKeys.size())
    return invalid_length(array.size(), "an array of 2 to 4 request values");
  InstallRequest r;
  // Looping to array.size() keeps indices within kRequestKeys, since the size is at most 4.
  for (std::size_t i = 0; i < array.size(); ++i) {
    auto read = read_request_member(r, static_cast<RequestField>(i), array[i],
                                    element_where(i, kRequestKeys[i]));
    if (!read) return Error(read.error());
  }
  return r;
}

tl::expected<InstallRequest, std::string> read_install_request(const Json& value) {
  if (value.is_array()) return parse_install_request_array(value);
  if (value.is_object()) return parse_install_request(value);
  return invalid_type(value, "", "an object or an array");
}

// Case counts: Install gives unknown variant `Install`, expected `install` or `uninstall`.
tl::expected<InstallAction, std::string> match_install_action_name(std::string_view name) {
  if (name == "install") return InstallAction::Install;
  if (name == "uninstall") return InstallAction::Uninstall;
  return Error("unknown variant " + backticked(name) + ", expected `install` or `uninstall`");
}

tl::expected<InstallAction, std::string> parse_install_action_object(const Json& object) {
  if (!object.is_object()) return invalid_type(object, "", "an object");
  // An empty object gives "object with 0 members", and an object with two names fails the same
  // way.
  if (object.size() != 1)
    return Error("invalid value: object with " + std::to_string(object.size()) +
                 " members, expected an object with exactly one member `install` or `uninstall`");
  auto member = object.begin();
  // The name is checked before its value, so {"remove": 1} reports the unknown variant, not the
  // value.
  auto action = match_install_action_name(member.key());
  if (!action) return action;
  // The one member's value must be null, as in {"install": null}; {"install": true} gives invalid
  // type: boolean `true` at `install`, expected null.
  if (!member.value().is_null())
    return invalid_type(member.value(), backticked(member.key()), "null");
  return action;
}

tl::expected<InstallAction, std::string> parse_install_action(const Json& value) {
  // get_ref reads the stored string without a copy; strings and one-member objects are the only
  // accepted forms.
  if (value.is_string()) return match_install_action_name(value.get_ref<const std::string&>());
  if (value.is_object()) return parse_install_action_object(value);
  return invalid_type(value, "", "`install` or `uninstall`");
}

std::string compact_text(const OrderedJson& value) {
  // Indent -1 writes no whitespace between tokens, ensure_ascii false keeps non-ASCII characters
  // as UTF-8, and the replace handler writes U+FFFD for invalid bytes instead of throwing.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson installer_settings_json(const InstallerSettings& s) {
  OrderedJson o = OrderedJson::object();
  // Walking the table writes the keys in enum order, which ordered_json keeps as insertion order.
  for (const auto& [key, member] : kSettingsKeys) {
    std::visit(
        [&, k = std::string(key)](auto ptr) {
          using Field = std::remove_cvref_t<decltype(s.*ptr)>;
          if constexpr (std::is_same_v<Field, std::vector<std::string>>)
            o[k] = string_array(s.*ptr);
          else
            o[k] = s.*ptr;
        },
        member);
  }
  return o;
}

std::string write_installer_settings(const InstallerSettings& settings) {
  return compact_text(installer_settings_json(settings));
}

std::string write_install_outcome(const InstallOutcome& outcome) {
  // Members come out in insertion order, e.g.
  // {"success":true,"message":"Done","requiresConfirmation":false,"cancelled":false}.
  OrderedJson o = OrderedJson::object();
  o["success"] = outcome.success;
  o["message"] = outcome.message;
  o["requiresConfirmation"] = outcome.requiresConfirmation;
  o["cancelled"] = outcome.cancelled;
  return compact_text(o);
}

std::string write_path_validation(const PathValidation& validation) {
  OrderedJson o = OrderedJson::object();
  o["ok"] = validation.ok;
  o["errors"] = string_array(validation.errors);
  o["warnings"] = string_array(validation.warnings);
  return compact_text(o);
}

std::string write_launch_options(const LaunchOptionsReply& reply) {
  OrderedJson o = OrderedJson::object();
  // An absent action is written as null rather than left out, so the key is present in every
  // reply.
  o["action"] = reply.action ? OrderedJson(*reply.action) : OrderedJson(nullptr);
  o["autoRun"] = reply.autoRun;
  return compact_text(o);
}

std::string write_install_plan(const InstallPlan& plan) {
  // Each step becomes an object with index, name and enabled, in the plan's order.
  OrderedJson steps = OrderedJson::array();
  for (const auto& step : plan.steps) {
    OrderedJson s = OrderedJson::object();
    s["index"] = step.index;
    s["name"] = step.name;
    s["enabled"] = step.enabled;
    steps.push_back(std::move(s));
  }
  OrderedJson o = OrderedJson::object();
  o["action"] = action_word(plan.action);
  o["steps"] = std::move(steps);
  o["localVersion"] = plan.localVersion;
  o["onlineVersion"] = plan.onlineVersion;
  o["upToDate"] = plan.upToDate;
  o["requiresConfirmation"] = plan.requiresConfirmation;
  o["warnings"] = string_array(plan.warnings);
  return compact_text(o);
}

std::string write_environment_scan(const EnvironmentScan& scan) {
  OrderedJson o = OrderedJson::object();
  o["defaultMinecraftDir"] = scan.defaultMinecraftDir;
  o["configPath"] = scan.configPath;
  o["hasSettingsFile"] = scan.hasSettingsFile;
  // The settings are nested as an object, not as the text that write_installer_settings gives.
  o["settings"] = installer_settings_json(scan.settings);
  o["localVersion"] = scan.localVersion;
  o["javaDetected"] = scan.javaDetected;
  o["hasProgressFile"] = scan.hasProgressFile;
  return compact_text(o);
}

std::string write_launcher_list(const std::vector<LauncherListItem>& items) {
  // An empty list writes [].
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) {
    OrderedJson o = OrderedJson::object();
    o["id"] = item.id;
    o["name"] = item.name;
    list.push_back(std::move(o));
  }
  return compact_text(list);
}

}  // namespace veltrane::app
