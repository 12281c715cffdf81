// The back-end texts the page recognises, by exact wording or by case-insensitive parts.
// Their wording is part of the interface with the engine and the command layer.

import type { InstallAction, InstallPlan } from "../bridge/types";
import type { TextKey } from "../i18n/languages/en";

/** Step names of the engine, each with the key of its translated text. */
export const STEP_NAME_KEYS: Readonly<Record<string, TextKey>> = {
  "Version Check": "step_name_version_check",
  "Download Archive": "step_name_download_archive",
  "Extract Archive": "step_name_extract_archive",
  "Check Java": "step_name_check_java",
  "Backup Existing Folders": "step_name_backup_existing_folders",
  "Copy New Files": "step_name_copy_new_files",
  "Install Forge": "step_name_install_forge",
  "Overwrite Options": "step_name_overwrite_options",
  "Write Installed Version": "step_name_write_installed_version",
  Cleanup: "step_name_cleanup",
  "Confirm Uninstall": "step_name_confirm_uninstall",
  "Backup Folders": "step_name_backup_folders",
  "Remove Folders": "step_name_remove_folders",
  "Remove Version Files": "step_name_remove_version_files",
};

/** Status messages of the engine, each with the key of its translated text. */
export const STATUS_KEYS: Readonly<Record<string, TextKey>> = {
  "Version checked.": "status_version_checked",
  "Downloading archive...": "status_downloading_archive",
  "Download complete.": "status_download_complete",
  "Extracting archive...": "status_extracting_archive",
  "Extraction complete.": "status_extraction_complete",
  "Java ready.": "status_java_ready",
  "Backing up existing folders...": "status_backing_up_existing",
  "Backup complete.": "status_backup_complete",
  "Copying files...": "status_copying_files",
  "Copy complete.": "status_copy_complete",
  "Preparing Forge setup...": "status_preparing_forge",
  "Installing Forge...": "status_installing_forge",
  "Forge installed.": "status_forge_installed",
  "Options updated.": "status_options_updated",
  "Version marker written.": "status_version_written",
  "Cleanup complete.": "status_cleanup_complete",
  "Installation complete.": "status_installation_complete",
  "Uninstall complete.": "status_uninstall_complete",
};

type Translate = (key: TextKey) => string;

function lookup(table: Readonly<Record<string, TextKey>>, text: string): TextKey | undefined {
  return Object.prototype.hasOwnProperty.call(table, text) ? table[text] : undefined;
}

/** A step name or status message in the current language; any other text unchanged. */
export function translateBackendText(text: string, t: Translate): string {
  const key = lookup(STEP_NAME_KEYS, text) ?? lookup(STATUS_KEYS, text);
  return key ? t(key) : text;
}

/** A plan step's name in the current language, by the step-name rows only. */
export function translateStepName(name: string, t: Translate): string {
  const key = lookup(STEP_NAME_KEYS, name);
  return key ? t(key) : name;
}

const lower = (text: string | null | undefined) => (text ?? "").toLowerCase();

/** The text asks for the archive password (missing, invalid or needed for encrypted entries). */
export function isPasswordError(text: string | null | undefined): boolean {
  const value = lower(text);
  return value.includes("password") || value.includes("encrypted");
}

/** The text says the entered archive password was wrong. */
export function isWrongPasswordError(text: string | null | undefined): boolean {
  const value = lower(text);
  return value.includes("archive password is invalid") || value.includes("wrong password");
}

/** Errors that get no error toast: password questions, the reinstall question, a cancel. */
export function isQuietError(text: string | null | undefined): boolean {
  if (!text) return false;
  const value = lower(text);
  return (
    isPasswordError(text) ||
    value.includes("local version matches online version") ||
    value.includes("reinstall anyway") ||
    value.includes("cancelled by user")
  );
}

/** The first plan warning about an unreadable version file, or null. */
export function findVersionLinkWarning(warnings: readonly string[] | null | undefined): string | null {
  return warnings?.find((warning) => lower(warning).includes("couldn't read version file")) ?? null;
}

const ARCHIVE_LINE_PATTERNS = [
  /downloaded archive to\s+(\S[\s\S]*)$/i,
  /copied local archive to\s+(\S[\s\S]*)$/i,
];

/** The archive that the newest line naming a downloaded or copied archive points at, or null. */
export function findArchivePathInLogs(lines: readonly string[]): string | null {
  for (let i = lines.length - 1; i >= 0; i -= 1) {
    for (const pattern of ARCHIVE_LINE_PATTERNS) {
      const match = pattern.exec(lines[i]);
      if (match) return match[1].trim();
    }
  }
  return null;
}

/** A version text names an installed version (not empty, not "none"). */
export function hasInstalledVersion(version: string | null | undefined): boolean {
  const value = (version ?? "").trim().toLowerCase();
  return value !== "" && value !== "none";
}

export type SetupIntent = "install" | "upgrade" | "reinstall";

/** What the next install run will do, from the last plan. */
export function resolveIntent(plan: InstallPlan | null | undefined): SetupIntent {
  if (!plan || !hasInstalledVersion(plan.localVersion)) return "install";
  return plan.upToDate ? "reinstall" : "upgrade";
}

/** The action of the launch options, when it is one the page knows. */
export function parseLaunchAction(action: unknown): InstallAction | null {
  return action === "install" || action === "uninstall" ? action : null;
}

export type KnownLauncherId = "prism" | "multimc" | "official";

export function isKnownLauncherId(id: string): id is KnownLauncherId {
  return id === "prism" || id === "multimc" || id === "official";
}
