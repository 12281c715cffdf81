// A fake bridge for the store's tests: every command answers from fields the test sets, every
// call is recorded, and progress events are pushed by the test.

import { vi } from "vitest";
import type { InstallerApi } from "../../src/bridge/installerApi";
import type {
  EnvironmentScan,
  InstallOutcome,
  InstallPlan,
  InstallerSettings,
  LaunchOptionsReply,
  PathValidation,
  ProgressPayload,
} from "../../src/bridge/types";

export function makeSettings(patch: Partial<InstallerSettings> = {}): InstallerSettings {
  return {
    minecraftDir: "/home/player/.minecraft",
    remoteVersionUrl: "https://content.veltrane.example/storage/veltrane/archives/release/version.txt",
    modpackUrl: "https://content.veltrane.example/storage/veltrane/archives/release/VeltraneFiles.zip",
    archiveChannel: "release",
    forgeInstallerName: "forge-installer.jar",
    installForge: true,
    javaPath: "",
    archivePassword: "",
    prefer7z: false,
    sevenZipPath: "",
    localArchivePath: "",
    remoteVersionUrls: [],
    modpackUrls: [],
    httpProxy: "",
    httpsProxy: "",
    verifyTls: true,
    downloadTimeoutSec: 60,
    connectTimeoutSec: 15,
    stepDelayMs: 0,
    ioThrottleMs: 0,
    showForgeInstallerLogs: false,
    theme: "auto",
    language: "en",
    ...patch,
  };
}

export function makePlan(patch: Partial<InstallPlan> = {}): InstallPlan {
  return {
    action: "install",
    steps: [{ index: 1, name: "Version Check", enabled: true }],
    localVersion: "none",
    onlineVersion: "1.0.0",
    upToDate: false,
    requiresConfirmation: false,
    warnings: [],
    ...patch,
  };
}

export function makeProgress(patch: Partial<ProgressPayload> = {}): ProgressPayload {
  return {
    kind: "progress",
    action: "install",
    stepIndex: 2,
    totalSteps: 10,
    stepName: "Downloading archive...",
    stepProgress: 10,
    overallProgress: 12,
    statusMessage: "Downloading archive...",
    timestamp: "2025-03-01 14:02:07",
    ...patch,
  };
}

export const OK_OUTCOME: InstallOutcome = {
  success: true,
  message: "Installation Complete!",
  requiresConfirmation: false,
  cancelled: false,
};

export class FakeApi implements InstallerApi {
  settings = makeSettings();
  scan: EnvironmentScan = {
    defaultMinecraftDir: "/home/player/.minecraft",
    configPath: "/home/player/.config/veltrane/settings.json",
    hasSettingsFile: true,
    settings: makeSettings(),
    localVersion: "none",
    javaDetected: "",
    hasProgressFile: false,
  };
  launch: LaunchOptionsReply = { action: null, autoRun: false };
  validation: PathValidation = { ok: true, errors: [], warnings: [] };
  plan = makePlan();
  /** Answer of `run_install`; a function may await something the test controls. */
  run: () => Promise<InstallOutcome> = async () => OK_OUTCOME;
  /** Commands that fail, with their error texts. */
  failures: Record<string, string> = {};
  progressListener: ((payload: ProgressPayload) => void) | null = null;
  calls: string[] = [];

  private answer<T>(command: string, value: () => T | Promise<T>): Promise<T> {
    this.calls.push(command);
    const failure = this.failures[command];
    if (failure !== undefined) return Promise.reject(failure);
    return Promise.resolve().then(value);
  }

  count(command: string): number {
    return this.calls.filter((call) => call === command).length;
  }

  emit(payload: ProgressPayload) {
    this.progressListener?.(payload);
  }

  selectFolder = vi.fn(() => this.answer("select_folder", () => null));
  openFolder = vi.fn(() => this.answer("open_folder", () => undefined));
  listAvailableLaunchers = vi.fn(() => this.answer("list_available_launchers", () => []));
  warmLauncherCache = vi.fn(() => undefined);
  openLauncher = vi.fn(() => this.answer("open_launcher", () => undefined));
  scanEnvironment = vi.fn(() => this.answer("scan_environment", () => this.scan));
  loadSettings = vi.fn(() => this.answer("load_settings", () => ({ ...this.settings })));
  saveSettings = vi.fn((_settings: InstallerSettings) => this.answer("save_settings", () => undefined));
  validatePaths = vi.fn((_settings: InstallerSettings) => this.answer("validate_paths", () => this.validation));
  planInstall = vi.fn((_request: unknown) => this.answer("plan_install", () => this.plan));
  runInstall = vi.fn((_request: unknown) => this.answer("run_install", () => this.run()));
  getLaunchOptions = vi.fn(() => this.answer("get_launch_options", () => this.launch));
  cancelInstall = vi.fn(() => this.answer("cancel_install", () => true));
  listenInstallerProgress = vi.fn((callback: (payload: ProgressPayload) => void) =>
    this.answer("listen", () => {
      this.progressListener = callback;
      return () => undefined;
    }),
  );
}
