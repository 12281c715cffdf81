import { Box, Boxes, Gamepad2 } from "lucide-react";
import type { ReactNode } from "react";
import type { LauncherListItem } from "../bridge/types";
import { isKnownLauncherId, type KnownLauncherId } from "../contract/backendText";
import type { Translate } from "../i18n/useAppTranslation";
import { toSetupWording } from "../i18n/setupWording";
import type { TextKey } from "../i18n/translations";

const NAME_KEYS: Record<KnownLauncherId, TextKey> = {
  prism: "launcher_name_prism",
  multimc: "launcher_name_multimc",
  official: "launcher_name_official",
};

const ICONS: Record<KnownLauncherId, typeof Box> = {
  prism: Box,
  multimc: Boxes,
  official: Gamepad2,
};

/** The shown name: translated for the three known launchers, else the back end's name. */
export function launcherLabel(launcher: LauncherListItem, t: Translate): string {
  return isKnownLauncherId(launcher.id) ? t(NAME_KEYS[launcher.id]) : toSetupWording(launcher.name);
}

export function launcherIcon(id: string): ReactNode {
  if (!isKnownLauncherId(id)) return undefined;
  const Icon = ICONS[id];
  return <Icon aria-hidden className="size-4 shrink-0 text-slate-500 dark:text-slate-400" />;
}
