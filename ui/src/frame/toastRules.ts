// When the frame raises its application-wide toasts: for a new error text, for the result of
// a run, and for a plan warning about the version link. Each watcher remembers what it showed.

import type { InstallPlan } from "../bridge/types";
import { findVersionLinkWarning, isQuietError } from "../contract/backendText";
import type { Translate } from "../i18n/useAppTranslation";
import type { RunResult } from "../store/installerStore";

export type ToastKind = "success" | "error" | "info";

export interface ToastInput {
  kind: ToastKind;
  title: string;
  message: string;
  details?: string;
}

export interface ToastRules {
  /** The store's `error` changed. */
  onError(error: string | null, t: Translate): ToastInput | null;
  /** The store's `result` changed. */
  onResult(result: RunResult | null, t: Translate): ToastInput | null;
  /** The store's `plan` changed. */
  onPlan(plan: InstallPlan | null, t: Translate): ToastInput | null;
}

export function createToastRules(): ToastRules {
  let lastErrorText: string | null = null;
  let lastResultAt: string | null = null;
  let versionWarning: string | null = null;

  return {
    onError(error, t) {
      if (!error || isQuietError(error) || error === lastErrorText) return null;
      lastErrorText = error;
      return {
        kind: "error",
        title: t("toast_action_failed_title"),
        message: t("toast_action_failed_message"),
        details: error,
      };
    },

    onResult(result, t) {
      if (!result || result.completedAt === lastResultAt) return null;
      lastResultAt = result.completedAt;
      const outcome = result.response;
      if (outcome.success) {
        return {
          kind: "success",
          title: t("toast_completed_title"),
          message: outcome.message || t("toast_completed_message"),
        };
      }
      if (outcome.cancelled || outcome.requiresConfirmation || isQuietError(outcome.message)) {
        return null;
      }
      return {
        kind: "error",
        title: t("toast_setup_failed_title"),
        message: t("toast_setup_failed_message"),
        details: outcome.message,
      };
    },

    onPlan(plan, t) {
      const warning = findVersionLinkWarning(plan?.warnings);
      if (warning === null) {
        versionWarning = null;
        return null;
      }
      if (warning === versionWarning) return null;
      versionWarning = warning;
      return {
        kind: "error",
        title: t("toast_version_issue_title"),
        message: t("toast_version_issue_message"),
        details: warning,
      };
    },
  };
}
