import { useIsPresent } from "motion/react";
import { useEffect } from "react";
import { useInstallerStore } from "../../store/appStore";

/** Wait after the last edit before the Folder and Options pages ask for a new plan. */
export const PLAN_REFRESH_DELAY_MS = 180;

/**
 * Asks for a fresh validation and install plan whenever the edited settings change (and when
 * the page is first shown with settings): after `delayMs` without a further change, or at once
 * for a delay of 0. A page on its way out (its leaving animation) asks nothing more, and a
 * pending wait is dropped.
 */
export function usePlanRefresh(delayMs: number): void {
  const settings = useInstallerStore((state) => state.settings);
  const refreshPlan = useInstallerStore((state) => state.refreshPlan);
  const present = useIsPresent();

  useEffect(() => {
    if (!settings || !present) return undefined;
    if (delayMs <= 0) {
      void refreshPlan("install", false);
      return undefined;
    }
    const timer = setTimeout(() => void refreshPlan("install", false), delayMs);
    return () => clearTimeout(timer);
  }, [settings, present, delayMs, refreshPlan]);
}
