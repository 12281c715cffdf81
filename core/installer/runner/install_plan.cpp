/*
 * Builds the plan the Review page shows. It reads the installed version marker and fetches the
 * online version, then compares both after effective_version for the archive channel. It turns the
 * request's skip list into an enabled flag for each step. A missing archive source, undetected
 * Java and a fetch error become warnings, so building the plan never fails.
 */
#include "core/installer/runner/install_plan.hpp"

#include <set>

#include "core/installer/runner/online_version.hpp"
#include "core/installer/runner/request_preparation.hpp"
#include "core/installer/utils/java_detection.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {

InstallPlan build_install_plan(const InstallRequest& request) {
  // A set keeps each skipped index once, however often skipSteps repeats it.
  std::set<std::uint8_t> skip(request.skipSteps.begin(), request.skipSteps.end());
  InstallerSettings s = normalise_request_settings(request.settings);
  const std::string& channel = s.archiveChannel;

  std::string local = read_installed_version(s.minecraftDir);
  OnlineVersionResult fetched = fetch_online_version(s);
  std::string online = fetched.version.value_or(std::string());
  std::string effective_online = effective_version(online, channel);
  std::string effective_local = effective_version(local, channel);

  InstallPlan plan;
  plan.action = request.action;
  // An empty online version never counts as up to date, even when the local marker is empty as
  // well.
  plan.upToDate = !effective_online.empty() && effective_online == effective_local;

  if (text::is_blank(s.localArchivePath) && text::is_blank(s.modpackUrl))
    plan.warnings.emplace_back("No archive source configured. Set Modpack URL or Local Archive.");
  if (s.installForge && detect_java(s.javaPath).empty())
    plan.warnings.emplace_back(
        "Java was not detected yet; installer may prompt/fail if Java installer is missing.");
  if (fetched.error) plan.warnings.push_back(*fetched.error);

  bool install = request.action == InstallAction::Install;
  // Install lists ten steps and any other action five, indexing INSTALL_STEPS or UNINSTALL_STEPS
  // from 0.
  std::uint8_t count = install ? 10 : 5;
  for (std::uint8_t i = 1; i <= count; ++i) {
    const char* name = install ? INSTALL_STEPS[i - 1] : UNINSTALL_STEPS[i - 1];
    plan.steps.push_back({i, name, skip.count(i) == 0});
  }
  plan.localVersion = display_version(local, channel);
  plan.onlineVersion = display_version(online, channel);
  plan.requiresConfirmation = plan.upToDate && !request.forceReinstall && install;
  return plan;
}

}  // namespace veltrane
