/*
 * Finds installed launchers by probing fixed folders under environment variables, then the search
 * path, and for the store launcher a PowerShell query, and keeps the resulting list in a
 * process-wide cache. Starting looks the id up in the cached list and rescans once when it is
 * missing. Program launchers are started directly, store apps through a chain of fallbacks.
 * Started children go into a locked list and are reaped whenever another is added.
 */
#include "core/launchers/launchers.hpp"

#include <filesystem>
#include <mutex>

#include "core/platform/environment.hpp"
#include "core/platform/executables.hpp"
#include "core/platform/filesystem.hpp"
#include "core/platform/process.hpp"
#include "core/text/unicode.hpp"

#ifdef _WIN32
#include <objbase.h>
#include <shobjidl.h>
#endif

namespace veltrane {
namespace fs = std::filesystem;

namespace {

// list stays nullopt until a scan has been stored, which tells a list that was never scanned apart
// from a scan that found no launchers.
struct LauncherCache {
  std::mutex mutex;
  std::optional<std::vector<LauncherRecord>> list;
};

// Never destroyed: the detached start-up scan may still store its list while the process ends,
// after main has returned and static objects are gone. The pointer keeps it reachable, so leak
// checkers do not count it.
LauncherCache& launcher_cache() {
  static LauncherCache* const cache = new LauncherCache;
  return *cache;
}

// Launchers we started and released: reaped as they end, so none lingers as a zombie.
std::mutex& started_mutex() {
  static std::mutex m;
  return m;
}
std::vector<platform::Process>& started_children() {
  static std::vector<platform::Process> children;
  return children;
}

void keep_until_it_ends(platform::Process child) {
  std::lock_guard lock(started_mutex());
  auto& children = started_children();
  // Reaping happens only here, when another child is added: entries whose state cannot be read, or
  // that have exited, are dropped.
  std::erase_if(children, [](platform::Process& p) {
    auto status = p.try_wait();
    return !status || status->has_value();
  });
  children.push_back(std::move(child));
}

// The candidate paths under the given variables, skipping variables that are unset or not
// valid Unicode, in variable order and then file-name order.
std::vector<fs::path> candidates(std::initializer_list<const char*> variables,
                                 const fs::path& relative_folder,
                                 std::initializer_list<const char*> file_names) {
  std::vector<fs::path> out;
  for (const char* var : variables) {
    auto base = platform::env_var(var);
    if (!base) continue;
    // Example: two variables and two names give four paths, with both names under the first
    // variable coming before those under the second.
    for (const char* file : file_names) out.push_back(fs::path(*base) / relative_folder / file);
  }
  return out;
}

std::optional<std::string> first_existing_file(const std::vector<fs::path>& paths) {
  for (const auto& p : paths)
    if (platform::is_file(p)) return platform::path_text(p);
  return std::nullopt;
}

// Asks PowerShell whether the store lists the official launcher.
bool official_launcher_probe() {
  platform::ProcessOptions options;
  options.program = "powershell";
  options.args = {"-NoProfile", "-NonInteractive", "-Command",
                  std::string("$entry = Get-StartApps | Where-Object {$_.AppID -eq '") +
                      OFFICIAL_APP_ID +
                      "'} | Select-Object -First 1 -ExpandProperty AppID; if ($entry) { "
                      "Write-Output $entry }"};
  options.stdout_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Null;
  options.creation_flags = platform::kCreateNoWindow;
  auto child = platform::Process::start(options);
  if (!child) return false;
  // Output is read to the end before waiting, so a child that fills the pipe is not left blocked
  // while this side waits for it to exit.
  std::string output = text::to_utf8_lossy(platform::read_to_end(child->take_stdout()));
  auto status = child->wait();
  if (!status || !status->success()) return false;
  std::string_view rest = output;
  // Each output line, with any carriage return and surrounding space removed, must equal the id
  // exactly.
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line) == OFFICIAL_APP_ID) return true;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return false;
}

std::vector<LauncherRecord> scan_launchers() {
  std::vector<LauncherRecord> list;

  // The per-user folder is tried first, then the two program folders.
  auto prism = first_existing_file([] {
    auto paths = candidates({"LOCALAPPDATA"}, fs::path("Programs") / "PrismLauncher",
                            {"prismlauncher.exe", "PrismLauncher.exe"});
    auto more = candidates({"ProgramFiles", "ProgramFiles(x86)"}, "PrismLauncher",
                           {"prismlauncher.exe", "PrismLauncher.exe"});
    paths.insert(paths.end(), more.begin(), more.end());
    return paths;
  }());
  if (!prism) prism = find_launcher_on_path("prismlauncher.exe", "prismlauncher");
  if (prism) push_launcher(list, "prism", "Prism Launcher", Executable{*prism});

  auto multimc = first_existing_file(
      candidates({"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}, "MultiMC", {"MultiMC.exe"}));
  if (!multimc) multimc = find_launcher_on_path("multimc.exe", "multimc");
  if (multimc) push_launcher(list, "multimc", "MultiMC", Executable{*multimc});

  // The official entry is looked for as a file first, then on the search path, and only then
  // through the PowerShell probe, which starts a process.
  bool official = first_existing_file(candidates({"LOCALAPPDATA"},
                                                 fs::path("Microsoft") / "WindowsApps",
                                                 {"MinecraftLauncher.exe"}))
                      .has_value();
  if (!official) {
    auto found = platform::find_on_path("MinecraftLauncher.exe");
    official = found && platform::is_file(*found);
  }
  if (!official) official = official_launcher_probe();
  // Push order fixes the order of the list.
  if (official)
    push_launcher(list, "official", "Official Minecraft Launcher",
                  StoreApp{OFFICIAL_APP_ID, OFFICIAL_APP_URI});
  return list;
}

// Runs a helper program hidden and waits; true when it exits with code 0.
bool run_hidden(const std::string& program, std::vector<std::string> args) {
  platform::ProcessOptions options;
  options.program = program;
  options.args = std::move(args);
  options.stdout_mode = platform::Stdio::Null;
  options.stderr_mode = platform::Stdio::Null;
  options.creation_flags = platform::kCreateNoWindow;
  auto child = platform::Process::start(options);
  if (!child) return false;
  auto status = child->wait();
  return status && status->success();
}

tl::expected<void, std::string> start_store_app(const StoreApp& app) {
  platform::ProcessOptions explorer;
  explorer.program = "explorer.exe";
  explorer.args = {app.uri};
  // Success here means explorer started, not that the app opened; the child is kept so that it can
  // be reaped.
  if (auto child = platform::Process::start(explorer)) {
    keep_until_it_ends(std::move(*child));
    return {};
  }
#ifdef _WIN32
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means COM is already set up on this thread in another mode: it can still be
  // used but must not be uninitialised here, so only a call that succeeded is balanced.
  if (SUCCEEDED(init) || init == RPC_E_CHANGED_MODE) {
    auto activated = activate_app(app.app_id);
    if (SUCCEEDED(init)) CoUninitialize();
    if (activated) return {};
  }
#endif
  // The empty argument is the window title for start, so the URI is not taken as the title.
  if (run_hidden("cmd.exe", {"/c", "start", "", app.uri})) return {};
  if (run_hidden("powershell.exe", {"-NoProfile", "-Command", "Start-Process '" + app.uri + "'"}))
    return {};
  // Reached only when all four ways have failed.
  return tl::unexpected(std::string(kLauncherActivationFailed));
}

}  // namespace

void push_launcher(std::vector<LauncherRecord>& list, std::string id, std::string name,
                   LauncherTarget target) {
  // A linear check: the first record with a given id wins and later duplicates are dropped.
  for (const auto& r : list)
    if (r.id == id) return;
  list.push_back({std::move(target), std::move(id), std::move(name)});
}

std::optional<std::string> find_launcher_on_path(const std::string& first,
                                                 const std::string& second) {
  for (const std::string* name : {&first, &second})
    if (auto found = platform::find_on_path(*name); found && platform::is_file(*found)) return found;
  return std::nullopt;
}

std::optional<LauncherRecord> find_launcher_by_id(const std::vector<LauncherRecord>& list,
                                                  const std::string& id) {
  for (const auto& r : list)
    if (r.id == id) return r;
  return std::nullopt;
}

std::vector<LauncherRecord> detect_launchers(bool refresh) {
  auto& cache = launcher_cache();
  if (!refresh) {
    std::lock_guard lock(cache.mutex);
    if (cache.list) return *cache.list;
  }
  // The scan runs outside the lock, so two concurrent scans can both run and the one that stores
  // last wins.
  std::vector<LauncherRecord> list = scan_launchers();
  {
    std::lock_guard lock(cache.mutex);
    cache.list = list;
  }
  return list;
}

std::vector<LauncherListItem> launcher_list_items(const std::vector<LauncherRecord>& records) {
  std::vector<LauncherListItem> items;
  items.reserve(records.size());
  // Keeps only the id and the name, in record order.
  for (const auto& r : records) items.push_back({r.id, r.name});
  return items;
}

tl::expected<void, std::string> start_launcher(const std::string& id) {
  auto record = find_launcher_by_id(detect_launchers(false), id);
  // A missing id forces one fresh scan, so a launcher installed since the cached scan is still
  // found.
  if (!record) record = find_launcher_by_id(detect_launchers(true), id);
  if (!record) return tl::unexpected(std::string("Launcher is not available on this system."));

  if (const auto* exe = std::get_if<Executable>(&record->target)) {
    // Checked again because the file may have been removed since the scan.
    if (!platform::is_file(exe->path))
      return tl::unexpected(std::string("Selected launcher executable is no longer available."));
    platform::ProcessOptions options;
    options.program = exe->path;
    auto child = platform::Process::start(options);
    if (!child) return tl::unexpected("Failed to launch selected launcher: " + child.error());
    keep_until_it_ends(std::move(*child));
    return {};
  }
  // Any record that is not an Executable holds a StoreApp, the variant's only other type.
  return start_store_app(std::get<StoreApp>(record->target));
}

#ifdef _WIN32
tl::expected<void, std::string> activate_app(const std::string& app_id) {
  IApplicationActivationManager* manager = nullptr;
  // Needs COM set up on this thread, which start_store_app does before calling.
  if (FAILED(CoCreateInstance(CLSID_ApplicationActivationManager, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IApplicationActivationManager,
                              reinterpret_cast<void**>(&manager))))
    return tl::unexpected(std::string(kLauncherActivationFailed));
  // With a length of -1 the count includes the terminator, so the wide string holds it as its last
  // character.
  int wide_len = MultiByteToWideChar(CP_UTF8, 0, app_id.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, app_id.c_str(), -1, wide.data(), wide_len);
  DWORD pid = 0;
  HRESULT hr = manager->ActivateApplication(wide.c_str(), nullptr, AO_NONE, &pid);
  // Released before the result is checked, so the object is freed on both paths.
  manager->Release();
  if (FAILED(hr)) return tl::unexpected(std::string(kLauncherActivationFailed));
  return {};
}
#else
tl::expected<void, std::string> activate_app(const std::string&) {
  return tl::unexpected(std::string(kLauncherActivationFailed));
}
#endif

}  // namespace veltrane
