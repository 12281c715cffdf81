// The page-boundary readers on any JSON text: the InstallerSettings, InstallRequest and
// InstallAction readers never fail without a message, and a record they accept reads back
// unchanged from the form the writers give it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/json_forms.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;
using veltrane::app::Json;
using veltrane::app::OrderedJson;

namespace {

// Any value other than Install is written as "uninstall".
const char* action_name(InstallAction action) {
  return action == InstallAction::Install ? "install" : "uninstall";
}

// A failure must carry a message. An accepted record is written, parsed again without exceptions
// and read again. Text that does not parse gives a discarded value, which must then be refused,
// and that fails the check.
void check_settings(const Json& value) {
  auto settings = app::read_installer_settings(value);
  if (!settings) {
    fuzzing::check(!settings.error().empty(), "a settings error without a text");
    return;
  }
  const std::string written = app::write_installer_settings(*settings);
  auto again = app::read_installer_settings(Json::parse(written, nullptr, false));
  fuzzing::check(again && *again == *settings, "settings read back differently: " + written);
}

void check_request(const Json& value) {
  auto request = app::read_install_request(value);
  if (!request) {
    fuzzing::check(!request.error().empty(), "a request error without a text");
    return;
  }
  // The request form is built here from the settings writer plus the other three members.
  OrderedJson form = {{"action", action_name(request->action)},
                      {"settings", app::installer_settings_json(request->settings)},
                      {"skipSteps", request->skipSteps},
                      {"forceReinstall", request->forceReinstall}};
  const std::string written = app::compact_text(form);
  auto again = app::read_install_request(Json::parse(written, nullptr, false));
  // This is checked first because a failing check aborts, so again is never dereferenced when
  // empty.
  fuzzing::check(again.has_value(), "a written request does not read: " + written);
  fuzzing::check(again->action == request->action && again->settings == request->settings &&
                     again->skipSteps == request->skipSteps &&
                     again->forceReinstall == request->forceReinstall,
                 "request read back differently: " + written);
}

void check_action(const Json& value) {
  auto action = app::parse_install_action(value);
  if (!action) {
    fuzzing::check(!action.error().empty(), "an action error without a text");
    return;
  }
  // Only the written name is read back, so every spelling that parse_install_action accepts must
  // map to a name that reads as the same action.
  auto again = app::parse_install_action(Json(action_name(*action)));
  fuzzing::check(again && *again == *action, "an action name does not read back");
}

void check_all(const Json& value) {
  check_settings(value);
  check_request(value);
  check_action(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // With exceptions off, invalid text gives a discarded value instead of throwing, and such inputs
  // are skipped.
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  // The whole value is tried as each of the three records, and then each top-level member is tried
  // too.
  check_all(value);
  // The commands' arguments wrap the records: {"settings": ...}, {"request": ...}.
  if (value.is_object())
    for (const auto& [key, member] : value.items()) check_all(member);
  return 0;
}
