// The page store: one state record for the whole page, updated by shallow merges, and the
// actions that call the back end. Every action catches its own failures.

import { createStore, type StoreApi } from "zustand/vanilla";
import { buildInstallRequest, nowIso, type InstallerApi } from "../bridge/installerApi";
import { createProgressBatcher } from "../bridge/progressBatcher";
import { failureText } from "../bridge/shellHost";
import type {
  EnvironmentScan,
  InstallAction,
  InstallOutcome,
  InstallPlan,
  InstallerSettings,
  PathValidation,
  ProgressPayload,
} from "../bridge/types";
import { parseLaunchAction } from "../contract/backendText";
import { detectSystemLanguage, normalizeLanguage } from "../i18n/language";

export const LAST_WIZARD_ROUTE_KEY = "veltrane:lastWizardRoute";
export const DEFAULT_WIZARD_ROUTE = "/welcome";
export const LOG_PANEL_CAP = 800;
export const FULL_LOG_CAP = 8000;
export const VALIDATION_FAILED_TEXT = "Validation failed.";
/** The back end's own refusal of a second operation; the page gives the same answer. */
export const ANOTHER_RUN_TEXT = "Another operation is currently running.";

export interface RunResult {
  action: InstallAction;
  response: InstallOutcome;
  completedAt: string;
}

export interface InstallerState {
  initialized: boolean;
  busy: boolean;
  running: boolean;
  settings: InstallerSettings | null;
  scan: EnvironmentScan | null;
  validation: PathValidation | null;
  plan: InstallPlan | null;
  progress: ProgressPayload | null;
  logs: string[];
  fullLogs: string[];
  result: RunResult | null;
  error: string | null;
  pendingAction: InstallAction;
  autoRunAction: InstallAction | null;
  lastWizardRoute: string;
  /** An install stopped for the reinstall question; the page asks it and may run again forced. */
  confirmReinstall: boolean;
}

export interface InstallerActions {
  init(): Promise<void>;
  patchSettings(patch: Partial<InstallerSettings>): void;
  persistSettings(): Promise<boolean>;
  refreshPlan(action?: InstallAction, force?: boolean): Promise<void>;
  execute(action: InstallAction, force?: boolean): Promise<void>;
  cancel(): Promise<void>;
  clearLogs(): void;
  setLastWizardRoute(route: string): void;
  consumeAutoRunAction(): void;
  dismissReinstallQuestion(): void;
}

export type InstallerStore = InstallerState & InstallerActions;

/** The part of local storage the store uses. */
export interface RouteStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface InstallerStoreOptions {
  storage?: RouteStorage | null;
  /** The system's language, asked when no settings file exists. */
  systemLanguage?: () => string;
}

function readStoredRoute(storage: RouteStorage | null | undefined): string {
  try {
    return storage?.getItem(LAST_WIZARD_ROUTE_KEY) || DEFAULT_WIZARD_ROUTE;
  } catch {
    return DEFAULT_WIZARD_ROUTE;
  }
}

const keepNewest = (lines: string[], cap: number) =>
  lines.length > cap ? lines.slice(lines.length - cap) : lines;

function failedOutcome(message: string): InstallOutcome {
  return { success: false, message, requiresConfirmation: false, cancelled: false };
}

export function createInstallerStore(
  api: InstallerApi,
  options: InstallerStoreOptions = {},
): StoreApi<InstallerStore> {
  const systemLanguage = options.systemLanguage ?? (() => detectSystemLanguage());
  let initInFlight = false;
  let subscribed = false;
  let executeInFlight = false;

  return createStore<InstallerStore>()((set, get) => {
    const batcher = createProgressBatcher((progress, lines) => {
      set((state) => ({
        progress: progress ?? state.progress,
        ...(lines.length > 0
          ? {
              fullLogs: keepNewest([...state.fullLogs, ...lines], FULL_LOG_CAP),
              logs: keepNewest([...state.logs, ...lines], LOG_PANEL_CAP),
            }
          : {}),
      }));
    });

    return {
      initialized: false,
      busy: false,
      running: false,
      settings: null,
      scan: null,
      validation: null,
      plan: null,
      progress: null,
      logs: [],
      fullLogs: [],
      result: null,
      error: null,
      pendingAction: "install",
      autoRunAction: null,
      lastWizardRoute: readStoredRoute(options.storage),
      confirmReinstall: false,

      async init() {
        if (get().initialized || initInFlight) return;
        initInFlight = true;
        set({ busy: true, error: null });
        try {
          const [scan, loaded, launch] = await Promise.all([
            api.scanEnvironment(),
            api.loadSettings(),
            api.getLaunchOptions(),
          ]);
          const settings: InstallerSettings = {
            ...loaded,
            language: scan.hasSettingsFile
              ? normalizeLanguage(loaded.language)
              : normalizeLanguage(systemLanguage()),
          };
          const launchAction = parseLaunchAction(launch?.action);
          const pendingAction = launchAction ?? "install";
          const [validation, plan] = await Promise.all([
            api.validatePaths(settings),
            api.planInstall(buildInstallRequest(pendingAction, settings, false)),
          ]);
          if (!subscribed) {
            await api.listenInstallerProgress((payload) => batcher.intake(payload));
            subscribed = true;
          }
          set({
            initialized: true,
            settings,
            scan,
            validation,
            plan,
            pendingAction,
            autoRunAction: launch?.autoRun ? launchAction : null,
            busy: false,
            error: null,
          });
        } catch (failure) {
          set({ busy: false, error: failureText(failure) });
        } finally {
          initInFlight = false;
        }
      },

      patchSettings(patch) {
        const settings = get().settings;
        if (!settings) return;
        set({ settings: { ...settings, ...patch } });
      },

      async persistSettings() {
        const settings = get().settings;
        if (!settings) return false;
        set({ busy: true, error: null });
        try {
          await api.saveSettings(settings);
          const [scan, validation] = await Promise.all([
            api.scanEnvironment(),
            api.validatePaths(settings),
          ]);
          set({ scan, validation, busy: false });
          return true;
        } catch (failure) {
          set({ busy: false, error: failureText(failure) });
          return false;
        }
      },

      async refreshPlan(action = get().pendingAction, force = false) {
        const settings = get().settings;
        if (!settings) return;
        try {
          const [validation, plan] = await Promise.all([
            api.validatePaths(settings),
            api.planInstall(buildInstallRequest(action, settings, force)),
          ]);
          set({ validation, plan, pendingAction: action });
        } catch (failure) {
          set({ error: failureText(failure) });
        }
      },

      async execute(action, force = false) {
        const settings = get().settings;
        if (!settings) return;
        // One run at a time from this page: a second run would only be refused by the back
        // end, and its failed result would hide the run that goes on.
        if (executeInFlight) {
          set({ error: ANOTHER_RUN_TEXT });
          return;
        }
        executeInFlight = true;
        set({
          busy: true,
          running: false,
          error: null,
          pendingAction: action,
          result: null,
          confirmReinstall: false,
        });
        try {
          const validation = await api.validatePaths(settings);
          if (!validation.ok) {
            set({
              busy: false,
              validation,
              error: validation.errors[0] ?? VALIDATION_FAILED_TEXT,
            });
            return;
          }
          const plan = await api.planInstall(buildInstallRequest(action, settings, force));
          set({ plan, validation });
          if (action === "install" && plan.requiresConfirmation && !force) {
            set({ busy: false, confirmReinstall: true });
            return;
          }
          batcher.reset();
          set({ running: true, busy: false, logs: [], fullLogs: [], progress: null });
          const outcome = await api.runInstall(buildInstallRequest(action, settings, force));
          const scan = await api.scanEnvironment();
          const nextPlan = await api.planInstall(buildInstallRequest(action, settings, false));
          set({
            running: false,
            scan,
            plan: nextPlan,
            result: { action, response: outcome, completedAt: nowIso() },
            error: outcome.success ? null : outcome.message,
            confirmReinstall: outcome.requiresConfirmation && !force,
          });
        } catch (failure) {
          const message = failureText(failure);
          set({
            running: false,
            busy: false,
            error: message,
            result: { action, response: failedOutcome(message), completedAt: nowIso() },
          });
        } finally {
          executeInFlight = false;
        }
      },

      async cancel() {
        try {
          await api.cancelInstall();
          set({ running: false, busy: false });
        } catch (failure) {
          set({ error: failureText(failure) });
        }
      },

      clearLogs() {
        set({ logs: [], fullLogs: [] });
      },

      setLastWizardRoute(route) {
        try {
          options.storage?.setItem(LAST_WIZARD_ROUTE_KEY, route);
        } catch {
          // Local storage may be unavailable; the route is still kept for this page load.
        }
        set({ lastWizardRoute: route });
      },

      consumeAutoRunAction() {
        set({ autoRunAction: null });
      },

      dismissReinstallQuestion() {
        set({ confirmReinstall: false });
      },
    };
  });
}
