// Records that cross the page boundary, in their JSON forms (camelCase keys).

export type InstallAction = "install" | "uninstall";

export interface InstallerSettings {
  minecraftDir: string;
  remoteVersionUrl: string;
  modpackUrl: string;
  archiveChannel: string;
  forgeInstallerName: string;
  installForge: boolean;
  javaPath: string;
  archivePassword: string;
  prefer7z: boolean;
  sevenZipPath: string;
  localArchivePath: string;
  remoteVersionUrls: string[];
  modpackUrls: string[];
  httpProxy: string;
  httpsProxy: string;
  verifyTls: boolean;
  downloadTimeoutSec: number;
  connectTimeoutSec: number;
  stepDelayMs: number;
  ioThrottleMs: number;
  showForgeInstallerLogs: boolean;
  theme: string;
  language: string;
}

export interface InstallRequest {
  action: InstallAction;
  settings: InstallerSettings;
  skipSteps: number[];
  forceReinstall: boolean;
}

export interface PlanStep {
  index: number;
  name: string;
  enabled: boolean;
}

export interface InstallPlan {
  action: InstallAction;
  steps: PlanStep[];
  localVersion: string;
  onlineVersion: string;
  upToDate: boolean;
  requiresConfirmation: boolean;
  warnings: string[];
}

export interface InstallOutcome {
  success: boolean;
  message: string;
  requiresConfirmation: boolean;
  cancelled: boolean;
}

export interface PathValidation {
  ok: boolean;
  errors: string[];
  warnings: string[];
}

export interface EnvironmentScan {
  defaultMinecraftDir: string;
  configPath: string;
  hasSettingsFile: boolean;
  settings: InstallerSettings;
  localVersion: string;
  javaDetected: string;
  hasProgressFile: boolean;
}

export interface LaunchOptionsReply {
  action: string | null;
  autoRun: boolean;
}

export interface LauncherListItem {
  id: string;
  name: string;
}

export type ProgressKind = "step" | "progress" | "log" | "done";

export interface ProgressPayload {
  kind: ProgressKind | string;
  action: InstallAction;
  stepIndex: number;
  totalSteps: number;
  stepName: string;
  stepProgress: number | null;
  overallProgress: number | null;
  statusMessage: string;
  timestamp: string;
}
