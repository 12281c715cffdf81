// The backend bridge: one function per back-end command, the launcher-list cache and the
// subscription to the progress event. Only this module and shellHost.ts know how calls travel.

import { injectedShellHost, type ShellHost, type Unlisten } from "./shellHost";
import type {
  EnvironmentScan,
  InstallAction,
  InstallOutcome,
  InstallPlan,
  InstallRequest,
  InstallerSettings,
  LaunchOptionsReply,
  LauncherListItem,
  PathValidation,
  ProgressPayload,
} from "./types";

export const PROGRESS_EVENT = "installer://progress";

export interface InstallerApi {
  selectFolder(initialDir: string): Promise<string | null>;
  openFolder(path: string): Promise<void>;
  listAvailableLaunchers(): Promise<LauncherListItem[]>;
  warmLauncherCache(): void;
  openLauncher(id: string): Promise<void>;
  scanEnvironment(): Promise<EnvironmentScan>;
  loadSettings(): Promise<InstallerSettings>;
  saveSettings(settings: InstallerSettings): Promise<void>;
  validatePaths(settings: InstallerSettings): Promise<PathValidation>;
  planInstall(request: InstallRequest): Promise<InstallPlan>;
  runInstall(request: InstallRequest): Promise<InstallOutcome>;
  getLaunchOptions(): Promise<LaunchOptionsReply>;
  cancelInstall(): Promise<boolean>;
  listenInstallerProgress(callback: (payload: ProgressPayload) => void): Promise<Unlisten>;
}

export function buildInstallRequest(
  action: InstallAction,
  settings: InstallerSettings,
  force: boolean,
): InstallRequest {
  return { action, settings, skipSteps: [], forceReinstall: force };
}

/** The current time as ISO 8601 in UTC with milliseconds and a trailing "Z". */
export function nowIso(): string {
  return new Date().toISOString();
}

export function createInstallerApi(host: ShellHost): InstallerApi {
  // Launcher-list cache: the last successful reply, kept for the page load, and the request
  // in flight, shared by every caller that asks before it ends.
  let launcherCache: LauncherListItem[] | null = null;
  let launcherRequest: Promise<LauncherListItem[]> | null = null;

  const invoke = <T>(command: string, args?: Record<string, unknown>) =>
    host.invoke(command, args) as Promise<T>;

  const listAvailableLaunchers = (): Promise<LauncherListItem[]> => {
    if (launcherCache) return Promise.resolve(launcherCache);
    if (launcherRequest) return launcherRequest;
    const request = invoke<LauncherListItem[]>("list_available_launchers").then(
      (list) => {
        launcherCache = Array.isArray(list) ? list : [];
        launcherRequest = null;
        return launcherCache;
      },
      (failure: unknown) => {
        launcherRequest = null;
        throw failure;
      },
    );
    launcherRequest = request;
    return request;
  };

  return {
    selectFolder: (initialDir) =>
      invoke<string | null>("select_folder", { initialDir }).then((folder) => folder ?? null),
    openFolder: (path) => invoke<void>("open_folder", { path }).then(() => undefined),
    listAvailableLaunchers,
    warmLauncherCache() {
      listAvailableLaunchers().catch(() => undefined);
    },
    openLauncher: (id) => invoke<void>("open_launcher", { id }).then(() => undefined),
    scanEnvironment: () => invoke<EnvironmentScan>("scan_environment"),
    loadSettings: () => invoke<InstallerSettings>("load_settings"),
    saveSettings: (settings) => invoke<void>("save_settings", { settings }).then(() => undefined),
    validatePaths: (settings) => invoke<PathValidation>("validate_paths", { settings }),
    planInstall: (request) => invoke<InstallPlan>("plan_install", { request }),
    runInstall: (request) => invoke<InstallOutcome>("run_install", { request }),
    getLaunchOptions: () => invoke<LaunchOptionsReply>("get_launch_options"),
    cancelInstall: () => invoke<boolean>("cancel_install").then(Boolean),
    listenInstallerProgress: (callback) =>
      host.listen(PROGRESS_EVENT, (payload) => callback(payload as ProgressPayload)),
  };
}

/** The bridge of this page load, over the shell's injected global. */
export const installerApi: InstallerApi = createInstallerApi(injectedShellHost);
