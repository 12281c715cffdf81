import { describe, expect, it } from "vitest";
import type { InstallOutcome, InstallPlan } from "../../src/bridge/types";
import { MAX_TOASTS, withToast, type ToastMessage } from "../../src/frame/ToastProvider";
import { createToastRules } from "../../src/frame/toastRules";
import { en } from "../../src/i18n/languages/en";
import type { RunResult } from "../../src/store/installerStore";

const t = (key: keyof typeof en) => en[key];

const result = (completedAt: string, outcome: Partial<InstallOutcome>): RunResult => ({
  action: "install",
  completedAt,
  response: { success: false, message: "", requiresConfirmation: false, cancelled: false, ...outcome },
});

const plan = (warnings: string[]): InstallPlan => ({
  action: "install",
  steps: [],
  localVersion: "none",
  onlineVersion: "1.0.0",
  upToDate: false,
  requiresConfirmation: false,
  warnings,
});

describe("error toast", () => {
  it("shows a new error once, even when it was cleared in between", () => {
    const rules = createToastRules();
    expect(rules.onError("Path does not exist.", t)).toEqual({
      kind: "error",
      title: "Action failed",
      message: "Something went wrong. You can review details and try again.",
      details: "Path does not exist.",
    });
    expect(rules.onError(null, t)).toBeNull();
    expect(rules.onError("Path does not exist.", t)).toBeNull();
    expect(rules.onError("Launcher selection is empty.", t)?.details).toBe("Launcher selection is empty.");
    expect(rules.onError("Path does not exist.", t)?.details).toBe("Path does not exist.");
  });

  it("stays quiet for quiet errors and does not remember them", () => {
    const rules = createToastRules();
    expect(rules.onError("Boom", t)).not.toBeNull();
    expect(rules.onError("Cancelled by user", t)).toBeNull();
    expect(rules.onError("Archive password required. Continue and enter the password to extract files.", t)).toBeNull();
    expect(rules.onError("Local version matches online version. Reinstall anyway?", t)).toBeNull();
    expect(rules.onError("", t)).toBeNull();
    // The quiet ones did not replace the remembered text.
    expect(rules.onError("Boom", t)).toBeNull();
  });
});

describe("result toast", () => {
  it.each<[string, Partial<InstallOutcome>, ReturnType<ReturnType<typeof createToastRules>["onResult"]>]>([
    ["a success with its message", { success: true, message: "Installation Complete!" }, {
      kind: "success", title: "Completed", message: "Installation Complete!",
    }],
    ["a success with an empty message", { success: true, message: "" }, {
      kind: "success", title: "Completed", message: "Setup finished successfully.",
    }],
    ["a failure", { message: "Failed to back up mods: denied" }, {
      kind: "error", title: "Setup did not finish", message: "The process ended with an error.",
      details: "Failed to back up mods: denied",
    }],
    ["a cancelled run", { cancelled: true, message: "Cancelled by user" }, null],
    ["a confirmation stop", { requiresConfirmation: true, message: "Up to date" }, null],
    ["a password failure", { message: "Archive password is required for encrypted entries." }, null],
  ])("%s", (_, outcome, expected) => {
    expect(createToastRules().onResult(result("2025-01-01T00:00:00.000Z", outcome), t)).toEqual(expected);
  });

  it("shows each run once, by its completion time", () => {
    const rules = createToastRules();
    const first = result("2025-01-01T00:00:00.000Z", { success: true, message: "ok" });
    expect(rules.onResult(first, t)).not.toBeNull();
    expect(rules.onResult(null, t)).toBeNull();
    expect(rules.onResult(first, t)).toBeNull();
    expect(rules.onResult({ ...first, completedAt: "2025-01-01T00:00:01.000Z" }, t)).not.toBeNull();
  });
});

describe("version-link toast", () => {
  const WARNING = "Couldn't read version file. Check the link.";

  it("shows a warning that stays once, and again after it went away", () => {
    const rules = createToastRules();
    expect(rules.onPlan(plan(["Java not found", WARNING]), t)).toEqual({
      kind: "error",
      title: "Version link issue",
      message: "Couldn't read version file. Check the link.",
      details: WARNING,
    });
    expect(rules.onPlan(plan([WARNING]), t)).toBeNull();
    expect(rules.onPlan(plan([WARNING, "other"]), t)).toBeNull();
    expect(rules.onPlan(null, t)).toBeNull();
    expect(rules.onPlan(plan([WARNING]), t)).not.toBeNull();
  });

  it("shows a different warning text", () => {
    const rules = createToastRules();
    expect(rules.onPlan(plan([WARNING]), t)).not.toBeNull();
    expect(rules.onPlan(plan(["couldn't read version file (mirror 2)"]), t)).not.toBeNull();
    expect(rules.onPlan(plan(["Java not found"]), t)).toBeNull();
  });
});

describe("toast list", () => {
  it("keeps the newest four, oldest first", () => {
    let list: ToastMessage[] = [];
    for (let i = 1; i <= 5; i += 1) {
      list = withToast(list, { id: String(i), kind: "info", title: `t${i}`, message: "" });
    }
    expect(MAX_TOASTS).toBe(4);
    expect(list.map((toast) => toast.id)).toEqual(["2", "3", "4", "5"]);
  });
});
