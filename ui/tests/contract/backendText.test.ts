import { describe, expect, it } from "vitest";
import type { InstallPlan } from "../../src/bridge/types";
import {
  findArchivePathInLogs,
  findVersionLinkWarning,
  hasInstalledVersion,
  isPasswordError,
  isQuietError,
  isWrongPasswordError,
  parseLaunchAction,
  resolveIntent,
  translateBackendText,
  translateStepName,
} from "../../src/contract/backendText";
import { en } from "../../src/i18n/languages/en";

const PASSWORD_REQUIRED =
  "Archive password required. Continue and enter the password to extract files.";
const PASSWORD_INVALID = "Archive password is invalid or archive is unsupported: bad data";

describe("password and quiet errors", () => {
  it.each([
    // text, isPasswordError, isWrongPasswordError, isQuietError
    [PASSWORD_REQUIRED, true, false, true],
    ["Archive password is required for encrypted entries.", true, false, true],
    [PASSWORD_INVALID, true, true, true],
    ["Entry is ENCRYPTED with an unknown method", true, false, true],
    ["Wrong Password given", true, true, true],
    ["Failed to copy Forge installer to .minecraft", false, false, false],
    ["Local version matches online version. Reinstall anyway?", false, false, true],
    ["Cancelled by user", false, false, true],
    ["cancelled BY USER while copying", false, false, true],
    ["Another operation is currently running.", false, false, false],
    ["", false, false, false],
    [null, false, false, false],
    [undefined, false, false, false],
  ])("%j", (text, password, wrong, quiet) => {
    expect(isPasswordError(text)).toBe(password);
    expect(isWrongPasswordError(text)).toBe(wrong);
    expect(isQuietError(text)).toBe(quiet);
  });
});

describe("findArchivePathInLogs", () => {
  it.each<[string, string[], string | null]>([
    [
      "the newest naming line wins",
      [
        "[2025-03-01 14:00:00] Copied local archive to /tmp/run_1/modpack.zip",
        "[2025-03-01 14:00:05] Downloaded archive to   /tmp/run_2/modpack.zip  ",
        "[2025-03-01 14:00:06] Extracting archive...",
      ],
      "/tmp/run_2/modpack.zip",
    ],
    [
      "a copied archive is found when it is the newest",
      [
        "[t] Downloaded archive to /old/modpack.zip",
        "[t] copied LOCAL archive to C:\\Games\\pack.zip",
      ],
      "C:\\Games\\pack.zip",
    ],
    ["any letter case", ["[t] DOWNLOADED ARCHIVE TO /a b/c.zip"], "/a b/c.zip"],
    ["the phrase needs white space after it", ["[t] Downloaded archive to/x.zip"], null],
    ["the phrase needs a path after it", ["[t] Downloaded archive to    "], null],
    ["lines that name no archive", ["[t] [step] Download Archive", "[t] Archive ready."], null],
    ["no lines", [], null],
  ])("%s", (_, lines, expected) => {
    expect(findArchivePathInLogs(lines)).toBe(expected);
  });
});

describe("versions and intent", () => {
  it.each([
    ["1.4.2", true],
    [" BETA-2.0 ", true],
    ["none", false],
    ["None", false],
    ["  NONE ", false],
    ["", false],
    ["   ", false],
    [null, false],
    [undefined, false],
  ])("hasInstalledVersion(%j) is %s", (version, expected) => {
    expect(hasInstalledVersion(version)).toBe(expected);
  });

  const plan = (localVersion: string, upToDate: boolean, action: "install" | "uninstall" = "install"): InstallPlan => ({
    action,
    steps: [],
    localVersion,
    onlineVersion: "1.0.0",
    upToDate,
    requiresConfirmation: upToDate,
    warnings: [],
  });

  it.each<[string, InstallPlan | null, string]>([
    ["no plan", null, "install"],
    ["None with a capital N", plan("None", false), "install"],
    ["not installed, even when marked up to date", plan("none", true), "install"],
    ["installed and older", plan("0.9.0", false), "upgrade"],
    ["installed and up to date", plan("1.0.0", true), "reinstall"],
    ["the plan's action is not consulted", plan("1.0.0", true, "uninstall"), "reinstall"],
  ])("resolveIntent: %s", (_, value, expected) => {
    expect(resolveIntent(value)).toBe(expected);
  });
});

describe("recognised engine texts", () => {
  const t = (key: keyof typeof en) => `<${key}>`;

  it.each([
    ["Extract Archive", "<step_name_extract_archive>"],
    ["Remove Version Files", "<step_name_remove_version_files>"],
    ["Preparing Forge setup...", "<status_preparing_forge>"],
    ["Uninstall complete.", "<status_uninstall_complete>"],
    ["Archive ready.", "Archive ready."],
    ["extract archive", "extract archive"],
    ["Cleanup ", "Cleanup "],
    ["toString", "toString"],
  ])("translateBackendText(%j)", (text, expected) => {
    expect(translateBackendText(text, t)).toBe(expected);
  });

  it("plan step names use only the step-name rows", () => {
    expect(translateStepName("Check Java", t)).toBe("<step_name_check_java>");
    expect(translateStepName("Java ready.", t)).toBe("Java ready.");
  });

  it("each engine text is the English text of its key", () => {
    const english = (key: keyof typeof en) => en[key];
    for (const text of ["Version Check", "Backup Existing Folders", "Version marker written.", "Installation complete."]) {
      expect(translateBackendText(text, english)).toBe(text);
    }
  });

  it.each([
    [["Couldn't read version file. Check the link."], "Couldn't read version file. Check the link."],
    [["Java not found", "COULDN'T READ VERSION FILE from mirror"], "COULDN'T READ VERSION FILE from mirror"],
    [["Java not found"], null],
    [[], null],
    [undefined, null],
  ])("findVersionLinkWarning(%j)", (warnings, expected) => {
    expect(findVersionLinkWarning(warnings)).toBe(expected);
  });

  it.each([
    ["install", "install"],
    ["uninstall", "uninstall"],
    ["Install", null],
    ["", null],
    [null, null],
    [undefined, null],
  ])("parseLaunchAction(%j)", (action, expected) => {
    expect(parseLaunchAction(action)).toBe(expected);
  });
});
