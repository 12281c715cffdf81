import { describe, expect, it } from "vitest";
import { toSetupWording } from "../../src/i18n/setupWording";

describe("toSetupWording", () => {
  it.each([
    ["Failed to copy Forge installer to .minecraft", "Failed to copy Forge setup to .minecraft"],
    ["INSTALLER failed", "Setup failed"],
    ["Installer started", "Setup started"],
    ["the Wizard is ready", "the Setup is ready"],
    ["wizard's last step", "setup's last step"],
    ["all installers stay", "all installers stay"],
    ["reinstaller and installer_x and installer2", "reinstaller and installer_x and installer2"],
    ["installer/wizard", "setup/setup"],
    ["(installer)", "(setup)"],
    ["éinstaller", "éinstaller"],
    ["no match here", "no match here"],
    ["", ""],
  ])("%j becomes %j", (text, expected) => {
    expect(toSetupWording(text)).toBe(expected);
  });
});
