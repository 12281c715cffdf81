// The Review page's list of wizard edits that differ from the settings as stored.

import type { InstallerSettings } from "../../bridge/types";
import type { TextKey } from "../../i18n/translations";

export interface OverrideLine {
  key: TextKey;
  value: string;
}

/** The lines, in display order; booleans are given as the texts for yes and no. */
export function listOverrides(
  settings: InstallerSettings,
  stored: InstallerSettings | null | undefined,
  yes: string,
  no: string,
): OverrideLine[] {
  if (!stored) return [];
  const lines: OverrideLine[] = [];
  const flag = (value: boolean) => (value ? yes : no);
  if (settings.forgeInstallerName !== stored.forgeInstallerName) {
    lines.push({ key: "review_override_forge_package", value: settings.forgeInstallerName });
  }
  if (settings.modpackUrl !== stored.modpackUrl) {
    lines.push({ key: "review_override_modpack_url", value: settings.modpackUrl });
  }
  if (settings.localArchivePath !== stored.localArchivePath && settings.localArchivePath.trim() !== "") {
    lines.push({ key: "review_override_local_archive", value: settings.localArchivePath });
  }
  if (settings.prefer7z !== stored.prefer7z) {
    lines.push({ key: "review_override_prefer_7z", value: flag(settings.prefer7z) });
  }
  if (settings.showForgeInstallerLogs !== stored.showForgeInstallerLogs) {
    lines.push({ key: "review_override_show_forge_logs", value: flag(settings.showForgeInstallerLogs) });
  }
  return lines;
}
